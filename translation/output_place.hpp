// Where the outputs of a file go, and which files already there may be replaced.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_identity.hpp"
#include "translation/settings.hpp"

namespace translation {

// The folder that receives the outputs of `input_path`: the input's own folder
// when the settings put outputs beside their inputs, the output folder otherwise.
std::string output_folder_for(const std::string& input_path, const JobSettings& settings);

// The extended attribute that marks a file srt-inbox wrote; it holds the input's identity.
inline constexpr const char* kSourceMark = "user.srt-inbox.source";

// The extended attribute, beside that mark, that holds the input's state as it
// was read: "INODE SIZE MTIME_NS". An output whose input still has that state is
// up to date, whatever the clocks say; one marked by an older version has the
// source mark alone, and is judged by the modification times.
inline constexpr const char* kInputStateMark = "user.srt-inbox.state";

// What identifies an input in the marks: its path made absolute (no link resolved).
std::string input_identity(const std::string& input_path);

// The value of kInputStateMark for an input of that identity.
std::string input_state(const platform::FileIdentity& read);

// The place of an output is held by a file that is not to be replaced. The message is in French.
class OutputTaken : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The outputs written during this run, each with the input it translates, so that
// two inputs whose outputs take one name ("Film.en.srt" and "Film.srt" under
// {title}.{lang}.{ext}, or "a/X.srt" and "b/X.srt" into one output folder) never
// replace each other's. Thread-safe.
class WrittenOutputs {
public:
    // Throws OutputTaken when a translation of `input` may not be written at
    // `output`: it is the input itself; it was written in this run for another
    // input; the file there bears no mark of srt-inbox (a user's own file, or one
    // written where marks are not kept), or is no regular file; or it is the
    // translation of another input that is still there, or, in an output folder
    // (not `beside_input`), of another input at all. A file that srt-inbox wrote
    // for this input, or beside its inputs for one that is gone, may be replaced, and
    // so may one beside its inputs marked for the input of this name in another
    // folder: it came with this input, copied (`cp -a`) or moved. A file
    // without the mark is a user's own only where outputs go beside their inputs
    // (`beside_input`): the output folder of a watched inbox is the program's, and
    // a file there without the mark (written by an older version, or where marks
    // are not kept) is replaced, as it always was.
    void check_free(const std::string& output, const std::string& input, bool beside_input) const;
    void record(const std::string& output, const std::string& input);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> by_output_;  // output identity → input identity
};

// Whether every output of `input_path` exists and translates the input as it is
// now: its state mark (kInputStateMark) gives the input's present state. An
// output without one (written by an older version, or where marks are not
// kept), or written for another input still there, is up to date when it was
// last modified no earlier than the input. Beside its inputs, one marked for the
// input of this name in another folder came with a copy of it: the size and
// time of its recorded state are compared (a copy has another inode).
bool outputs_up_to_date(const std::string& input_path, const JobSettings& settings);

}  // namespace translation
