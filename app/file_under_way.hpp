// The file whose job is under way, remembered in the state folder, so that a run
// ended in the middle of it (the OOM killer, a crash) is known at the next start:
// that file is taken after the others, and set aside after two such ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace app {

// What a run left in the marker: the file it was translating when it ended.
struct FileLeftUnderWay {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    long long size = 0;  // with the inode, what tells this file from a new one that reuses it
    long long mtime_ns = 0;
    int ends = 0;  // runs ended during its job, one after another
};

// "$XDG_STATE_HOME/srt-inbox", or "$HOME/.local/state/srt-inbox"; "" when neither is set.
std::string state_folder();

class FileUnderWay {
public:
    // Runs that may end during one file's job before it is set aside.
    static constexpr int kEndsBeforeSetAside = 2;

    // The marker of the watch folder `folder`, in `state` (state_folder() unless
    // given), named after the folder's device and inode so that instances on
    // other folders keep their own. Reads what the last run left there, if the
    // file it names is still that file. Never throws: without a state folder,
    // nothing is remembered, and warning() says so.
    explicit FileUnderWay(const std::string& folder, const std::string& state = state_folder());

    // The line that says, once, that there is no usable state folder, and what
    // follows; "" when there is one. A marker that cannot be written later says
    // so itself, once.
    const std::string& warning() const { return warning_; }

    // The file that the last run was translating when it ended, still there.
    const std::optional<FileLeftUnderWay>& left() const { return left_; }
    const std::string& folder() const { return folder_; }

    // Before a job on `path`: the marker names it, and how many runs ended
    // during its job before (counted on from left() when it is that file).
    void begin(const std::string& path) noexcept;
    // After the job, however it went: the marker goes.
    void end() noexcept;

    // A library's file that ended runs is left in its place, under its name, for
    // the player: it is set aside in the state folder, by its identity, until it
    // changes. False when that cannot be noted.
    bool keep_aside(const FileLeftUnderWay& file) noexcept;
    // Whether the file at `path` is one set aside so, unchanged since.
    bool is_aside(const std::string& path) const;

private:
    std::string within(const std::string& path) const;

    std::string folder_;  // the watch folder, which alone holds the files a marker may name
    std::string marker_;  // "" when nothing can be remembered
    std::string aside_;   // the files set aside in a library, beside the marker
    std::vector<FileLeftUnderWay> set_aside_;
    std::optional<FileLeftUnderWay> left_;
    std::string warning_;
    bool write_failure_told_ = false;
};

// At start, for the file a killed run left under way: after kEndsBeforeSetAside
// ends, renames it out of the formats' names ("a.ass" becomes "a.ass.arrêts"),
// or in a library (`library`: its files are the player's) leaves it in place
// and sets it aside until it changes (FileUnderWay::keep_aside), and returns
// the line that says so and how to retry; else, with `existing`, the line that
// says it is taken after the others. "" when there is nothing to say.
// `taken_last` gets the file's name when it is to be taken after the others.
std::string settle_file_left(FileUnderWay& under_way, bool existing, std::string& taken_last, bool library = false);

}  // namespace app
