#include "translation/job.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

#include "encoding/reading.hpp"
#include "encoding/script_check.hpp"
#include "naming/release_name.hpp"
#include "platform/atomic_file.hpp"
#include "platform/console.hpp"
#include "platform/message_text.hpp"
#include "platform/paths.hpp"
#include "platform/regular_file.hpp"
#include "server/answer_text.hpp"
#include "server/server_text.hpp"
#include "subtitles/document.hpp"
#include "translation/request_plan.hpp"
#include "utf8/ascii.hpp"
#include "utf8/utf8.hpp"

namespace translation {

namespace {

// Where the outputs go and what they may replace: the run's record, and the file being translated.
struct Destination {
    WrittenOutputs& written;
    const std::string& input;
    bool beside_input;
    const platform::FileIdentity* read = nullptr;  // the input as it was read
};

// Writes the output marked as the input's translation, once sure (again, just
// before) that its place may be taken. Returns whether the mark was kept.
bool write_output(const subtitles::Document& document, const std::vector<subtitles::Subtitle>& cues,
                  const std::string& path, const Destination& destination) {
    platform::AtomicFile file(path);
    subtitles::write_document_to(document, cues, [&file](std::string_view piece) { file.write(piece); });
    const bool marked = file.mark(kSourceMark, input_identity(destination.input)) &&
                        (destination.read == nullptr || file.mark(kInputStateMark, input_state(*destination.read)));
    destination.written.check_free(path, destination.input, destination.beside_input);
    file.commit();
    destination.written.record(path, destination.input);
    return marked;
}

bool same_folder(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.empty() ? "." : a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Removes the input, unless it must stay or is no longer the file that was read.
void settle_input(const std::string& file_path, const platform::FileContents& read, bool keep, JobResult& result) {
    if (result.untaken) {
        result.input = InputFate::kept_untaken_text;
        return;
    }
    if (keep) {
        // Rewritten or replaced while it was translated: the outputs are of the version read.
        struct stat now {};
        const bool same = ::stat(file_path.c_str(), &now) == 0 && platform::identity_of(now) == read.identity;
        result.input = same ? InputFate::kept_as_asked : InputFate::changed;
        return;
    }
    const platform::RemovalOutcome removal = platform::remove_if_unchanged(file_path, read);
    switch (removal.result) {
        case platform::Removal::removed:
            result.input = InputFate::removed;
            break;
        case platform::Removal::changed:
            result.input = InputFate::changed;
            break;
        case platform::Removal::kept_aside:
            result.input = InputFate::kept_aside;
            result.kept_as = removal.kept_as;
            break;
        case platform::Removal::failed:
            result.input = InputFate::not_removable;
            result.removal_error = removal.reason;
            break;
    }
}

// Sharing an answer over several cues, or breaking its lines, could leave a
// line that reads as a timing line, which readers would take for a new cue.
void refuse_timing_lines(const std::vector<subtitles::Subtitle>& cues, const server::ApiKey& key) {
    for (const subtitles::Subtitle& cue : cues)
        if (const auto line = server::find_timing_line(cue.text))
            throw JobError(
                "la réponse du serveur contient une ligne de minutage, au sous-titre " + cue.index.str() +
                " une fois la traduction répartie ou coupée : " + server::quoted_server_text(*line, key.value));
}

bool same_style(std::string_view a, std::string_view b) { return utf8::ascii::equal_ignoring_case(a, b); }

// White space alone, byte order marks among it.
bool blank(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (text.substr(pos).starts_with(utf8::kByteOrderMark))
            pos += utf8::kByteOrderMark.size();
        else if (std::string_view(" \t\r\n").find(text[pos]) != std::string_view::npos)
            ++pos;
        else
            return false;
    }
    return true;
}

// The lines of an ASS file whose style is not one of `styles` are kept as read
// (none when the list is empty). A renderer takes "*Default" for "Default".
void keep_other_styles(std::vector<subtitles::Subtitle>& cues, const std::vector<std::string>& styles) {
    if (styles.empty()) return;
    for (subtitles::Subtitle& cue : cues) {
        std::string_view style = cue.voice;
        if (style.starts_with('*')) style.remove_prefix(1);
        cue.kept = cue.kept || std::none_of(styles.begin(), styles.end(),
                                            [&](const std::string& name) { return same_style(name, style); });
    }
}

// The cues to send, all but those kept as read (Subtitle::kept), and the place of each in the file.
// When none is kept (most files), they are the file's own, not a copy: a film has many.
struct SentCues {
    std::vector<subtitles::Subtitle> copies;  // empty when none is kept
    std::vector<std::size_t> places;
    bool all = false;  // every cue is sent

    const std::vector<subtitles::Subtitle>& of(const std::vector<subtitles::Subtitle>& file) const {
        return all ? file : copies;
    }
};

SentCues cues_to_send(const std::vector<subtitles::Subtitle>& all) {
    SentCues sent;
    sent.all = std::none_of(all.begin(), all.end(), [](const subtitles::Subtitle& cue) { return cue.kept; });
    if (sent.all) return sent;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].kept) continue;
        sent.copies.push_back(all[i]);
        sent.places.push_back(i);
    }
    return sent;
}

// The file's cues, those sent replaced by their translations; `all` is taken when `last`.
std::vector<subtitles::Subtitle> with_translations(std::vector<subtitles::Subtitle>& all, const SentCues& sent,
                                                   std::vector<subtitles::Subtitle> translated, bool last) {
    if (sent.all) return translated;
    std::vector<subtitles::Subtitle> cues = last ? std::move(all) : all;
    for (std::size_t k = 0; k < translated.size(); ++k) cues[sent.places[k]] = std::move(translated[k]);
    return cues;
}

// Translates the cues into each target in turn, writing each output as soon as
// it is done; returns the outputs written. With several targets, one that fails
// does not stop the others (LanguagesFailed once all are tried).
// The document's cues are taken by the last language, which needs them no more.
std::vector<std::string> translate_into_each(subtitles::Document& document, const std::vector<std::string>& outputs,
                                             const JobSettings& settings, CueTranslator& translator,
                                             const CueTranslator::Progress& on_progress, const Destination& destination,
                                             JobResult& result) {
    const std::vector<std::string>& targets = settings.target_langs;
    translator.start_file();
    SentCues sent = cues_to_send(document.subtitles);
    const std::vector<subtitles::Subtitle>& to_send = sent.of(document.subtitles);
    RequestPlan plan = translator.plan_for(to_send, settings.service);  // once for all targets
    const std::size_t cues = to_send.size();
    std::vector<std::string> written;
    std::vector<LanguagesFailed::Failure> failures;
    if (on_progress && cues > 0) on_progress(0, cues * targets.size(), 0);  // the size of the work, before it starts
    std::atomic<std::size_t> remembered{0};  // cues of the languages done that came from the memory
    for (std::size_t i = 0; i < targets.size(); ++i) {
        CueTranslator::Progress progress;
        std::atomic<std::size_t> remembered_here{0};
        if (on_progress)
            progress = [&, before = i * cues](std::size_t done, std::size_t, std::size_t from_memory) {
                remembered_here = from_memory;
                on_progress(before + done, cues * targets.size(), remembered + from_memory);
            };
        try {
            // A film's cues are many: the last language translates them in place rather than a copy.
            const bool last = i + 1 == targets.size();
            std::vector<subtitles::Subtitle> translated;
            if (!last)
                translated = to_send;
            else
                translated = sent.all ? std::move(document.subtitles) : std::move(sent.copies);
            // A failure spends the cues: they are the file's for the last language, else a copy (the plan is
            // of the file's), and no output is written of them.
            const CueTranslator::Texts texts =
                translator.translate_along(plan, translated, settings.service, targets[i], progress,
                                           last ? nullptr : &to_send, CueTranslator::OnFailure::spent);
            result.texts += texts.total;
            result.texts_from_memory += texts.from_memory;
            if (document.frame->timing_lines_start_cues()) refuse_timing_lines(translated, settings.service.api_key);
            if (!write_output(document, with_translations(document.subtitles, sent, std::move(translated), last),
                              outputs[i], destination))
                result.unmarked = true;
            written.push_back(outputs[i]);
        } catch (const std::exception& e) {
            if (targets.size() == 1) throw;
            failures.push_back({targets[i], e.what()});
        }
        remembered += remembered_here.load();
    }
    if (!failures.empty()) throw LanguagesFailed(std::move(failures), std::move(written));
    return written;
}

}  // namespace

// The message is the first failure's reason. The base is initialised before the members, so
// `failures` is read here before it is moved from; an empty list makes at(0) throw.
LanguagesFailed::LanguagesFailed(std::vector<Failure> failures, std::vector<std::string> written)
    : JobError(failures.at(0).reason), failures_(std::move(failures)), written_(std::move(written)) {}

JobResult process_file(const std::string& file_path, const JobSettings& settings, CueTranslator& translator,
                       const CueTranslator::Progress& on_progress, WrittenOutputs* written) {
    const auto start = std::chrono::steady_clock::now();
    WrittenOutputs this_job;
    const std::string folder = output_folder_for(file_path, settings);
    // An output folder that is the input's own folder holds the user's files, as beside it.
    const bool beside_input = settings.beside_input || same_folder(folder, platform::folder_of(file_path));
    Destination destination{written != nullptr ? *written : this_job, file_path, beside_input};
    std::vector<std::string> outputs;
    for (const std::string& target : settings.target_langs) {
        outputs.push_back(
            platform::path_in(folder, naming::output_file_name(file_path, target, settings.name_pattern)));
        platform::check_can_create(outputs.back());  // before the server's time is spent
        destination.written.check_free(outputs.back(), file_path, beside_input);
    }

    JobResult result;
    platform::FileContents input = platform::read_regular_file(
        file_path, kMaxSubtitleFileBytes, settings.follow_link ? platform::Links::followed : platform::Links::refused);
    destination.read = &input.identity;
    const subtitles::Format format = subtitles::format_of(file_path).value_or(subtitles::Format::srt);
    // A format that is UTF-8 by definition takes no --input_encoding, and its advice says so.
    const bool legacy = subtitles::may_be_legacy_encoded(format);
    const std::string& input_encoding = legacy ? settings.reading.input_encoding : std::string();
    encoding::DecodedInput decoded =
        legacy ? encoding::decode_input(std::move(input.bytes), input_encoding, settings.service.source_lang)
               : encoding::require_utf8(std::move(input.bytes), settings.service.source_lang,
                                        subtitles::format_name(format));
    result.encoding = static_cast<const encoding::EncodingRead&>(decoded);
    // An empty file would give an empty output, which replaces a good one of an earlier
    // input of that name, and the input would go: a file being written or truncated.
    if (blank(decoded.text))
        throw encoding::InputError("le fichier est vide, ou blanc : rien n'est traduit ni écrit, et il est gardé");
    // The text is checked for UTF-8 once: here when it is kept as UTF-8, or else (converted) by the reader.
    subtitles::Document document = subtitles::read_document(format, std::move(decoded.text),
                                                            {.lenient = settings.reading.lenient,
                                                             .line_breaks = settings.service.layout.keep_formatting,
                                                             .checked_utf8 = !decoded.converted});
    if (format == subtitles::Format::ass) keep_other_styles(document.subtitles, settings.styles);
    try {
        encoding::check_reading(document);  // before the server's time is spent
        encoding::check_script(document, settings.service.source_lang);
    } catch (const encoding::InputError& e) {
        throw encoding::InputError(encoding::with_encoding(e.what(), decoded, input_encoding));
    }

    const std::optional<encoding::ReadingReport> untaken =
        document.whole() ? std::nullopt : std::optional<encoding::ReadingReport>(encoding::report_reading(document));
    result.output_paths =
        translate_into_each(document, outputs, settings, translator, on_progress, destination, result);
    result.elapsed = std::chrono::steady_clock::now() - start;
    result.untaken = untaken;
    settle_input(file_path, input, settings.keep_input, result);
    return result;
}

}  // namespace translation
