// What each part of the encoding decision earns: legacy files made from the real
// subtitles beside the checkout (each converted with iconv to the code pages of
// its language, whole and as a short excerpt), the real legacy files there, and
// the hard cases of English in Windows-1252, decided with every part, without
// uchardet, without ICU's detector, without both, and by each detector alone
// (no scoring of ours). Prints a line per case that some way gets wrong, then the
// right/wrong/refused counts of each way. With "scripts", instead: each real file
// decoded and read, and the share of its letters in its main script, with the
// source languages under which the script check refuses it.
// Usage: encoding_sweep [scripts] [CORPUS_ROOT]
#include <iconv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/encoding_choice.hpp"
#include "encoding/reading.hpp"
#include "encoding/script_check.hpp"
#include "encoding/text_encoding.hpp"
#include "platform/regular_file.hpp"
#include "subtitles/document.hpp"
#include "utf8/utf8.hpp"

namespace {

namespace fs = std::filesystem;

// Nothing here catches a failure: sweep_scripts calls this inside its try, so an exception becomes
// a "not read" line, while in all_cases it would end the whole sweep.
std::string read_bytes(const fs::path& path) { return platform::read_regular_file(path, 64 << 20).bytes; }

// `text` (UTF-8) in `encoding`, or nothing when iconv cannot write all of it there.
std::optional<std::string> from_utf8(const std::string& text, const std::string& encoding) {
    // iconv_open takes the target encoding first and the source second.
    const iconv_t cd = ::iconv_open(encoding.c_str(), "UTF-8");
    // A failed open is the value -1 cast to iconv_t, not a null pointer. For an encoding name that
    // iconv does not know, every line of made() then yields nothing and all_cases drops the empty
    // case.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // The widest encoding used here is UTF-32, where one ASCII byte becomes four, so four bytes
    // out for each byte in always leaves room. The 8 more keep the buffer from being empty for an
    // empty text.
    std::string out(text.size() * 4 + 8, '\0');
    // iconv's signature wants a char** for the input, although it only moves the pointer and does
    // not write to the text.
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* at = out.data();
    std::size_t out_left = out.size();
    // iconv moves both pointers and lowers both counts as it goes. It returns (size_t)-1 at a
    // character it cannot convert, and the check of in_left also asks that the whole input was
    // used.
    const bool done = ::iconv(cd, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1) && in_left == 0;
    ::iconv_close(cd);
    // The descriptor is closed before this test, so success and failure both release it.
    if (!done) return std::nullopt;
    // out_left is the room not used. "café\n" is 6 bytes of UTF-8 and gets 6 × 4 + 8 = 32; in
    // WINDOWS-1252 it takes 5, leaving 27, so the result is cut to 32 - 27 = 5.
    out.resize(out.size() - out_left);
    return out;
}

// Drops one UTF-8 byte order mark at the start. It is applied to the source text before cases are
// made and to each reading before it is compared, so a mark alone never makes a reading wrong.
std::string without_mark(std::string text) { return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text; }

// One file to decide: the decision is given `bytes` and `language`, and `truth` is what the
// reading must come to. made() fills bytes and truth line by line together, so they hold the same
// lines.
struct Case {
    std::string name;
    std::string language;
    std::string bytes;
    std::string truth;  // the text in UTF-8
};

// The lines of `text` that `encoding` can write, so that the case has one right reading.
Case made(const std::string& name, const std::string& language, const std::string& text, const std::string& encoding) {
    // The encoding goes into the name because one source file gives a case for each of its
    // encodings.
    Case c{name + " " + encoding, language, "", ""};
    std::istringstream lines(text);
    // getline takes the newline off and both copies get it back, so a last line without one gains
    // it in bytes and truth alike.
    for (std::string line; std::getline(lines, line);) {
        // Converting line by line means that a character missing from the encoding costs only its
        // own line. A line with α is left out of a WINDOWS-1252 case, from both bytes and truth,
        // while the timing line above it stays.
        if (const auto bytes = from_utf8(line + "\n", encoding)) {
            c.bytes += *bytes;
            c.truth += line + "\n";
        }
    }
    return c;
}

// The start of a text, about `size` bytes, cut after a line.
std::string excerpt(const std::string& text, std::size_t size) {
    // A text that already fits comes back whole, so in all_cases its full case and its "(600
    // bytes)" case hold the same text.
    if (text.size() <= size) return text;
    // The search starts at `size`, so the cut falls after a newline and never inside a UTF-8
    // character. With size 600 and the next newline at 634, the excerpt is 635 bytes.
    const std::size_t end = text.find('\n', size);
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

// A row of either table below. In kSources the file is UTF-8 and each encoding is one to convert
// it to; in kLegacy the file is already in a legacy encoding and only the first entry is read, to
// decode it.
struct Source {
    const char* path;  // under the corpus root
    const char* language;
    std::vector<const char*> encodings;
};

// A row may list code pages that cannot hold all of its text, since made() leaves out the lines
// that do not fit.
const std::vector<Source> kSources = {
    {"srt/byroot__pysrt/utf-8.srt", "fr", {"WINDOWS-1252", "ISO-8859-15", "MACINTOSH", "CP850"}},
    {"srt/baxtree__subaligner/accented.srt", "fr", {"WINDOWS-1252", "ISO-8859-15"}},
    {"srt/jellyfin__jellyfin/example2.srt", "es", {"WINDOWS-1252", "ISO-8859-1"}},
    {"srt/SubtitleEdit__subtitleedit/auto_detect_Russian.srt", "ru", {"WINDOWS-1251", "KOI8-R", "CP866", "ISO-8859-5"}},
    {"vtt/SubtitleEdit__subtitleedit/sample_WebVTT_AppleTV.webvtt", "cs", {"WINDOWS-1250", "ISO-8859-2"}},
    {"srt/gsantiago__subtitle.js/The Hunger Games Mockingjay Part 1 Vietnamese.srt", "vi", {"WINDOWS-1258"}},
    {"srt/mformigo__subtitle-tools/three-cues-chinese.srt", "zh", {"GBK", "GB18030", "BIG5"}},
    {"ass/simonrepp__titlekit/authentic.ass", "zh", {"GBK", "BIG5"}},
    {"vtt/ableplayer__ableplayer/wwa_captions_ja.vtt", "ja", {"SHIFT_JIS", "CP932", "EUC-JP"}},
    {"srt/dagronf__SwiftSubtitles/Teenage+Mutant+Ninja+Turtles.1990.Blu-ray.srt", "ko", {"EUC-KR", "CP949"}},
    {"vtt/ableplayer__ableplayer/blocks4all_captions_ko.vtt", "ko", {"EUC-KR"}},
    {"vtt/ableplayer__ableplayer/deadline_captions_ar.vtt", "ar", {"WINDOWS-1256", "ISO-8859-6"}},
    {"vtt/mozilla__vtt.js/long_string_hebrew.vtt", "he", {"WINDOWS-1255", "ISO-8859-8"}},
};

// Real files in a legacy encoding, with the one their provenance gives.
const std::vector<Source> kLegacy = {
    {"srt/byroot__pysrt/windows-1252.srt", "fr", {"ISO-8859-1"}},
    {"srt/SubtitleEdit__subtitleedit/auto_detect_windows-1250.srt", "hr", {"WINDOWS-1250"}},
    {"srt/SubtitleEdit__subtitleedit/auto_detect_windows-1251.srt", "ru", {"WINDOWS-1251"}},
    {"srt/AlexPoint__SubtitlesParser/Salvage.SRT", "ar", {"WINDOWS-1256"}},
    {"srt/AlexPoint__SubtitlesParser/jPod.S01E01.HDTV.XviD-2HD.srt", "ru", {"WINDOWS-1251"}},
    {"srt/AlexPoint__SubtitlesParser/Wiedzmin.s01e01.DVDRip.DreamLair.srt", "hu", {"ISO-8859-2"}},
    {"srt/AlexPoint__SubtitlesParser/4989_ES.srt", "es", {"ISO-8859-1"}},
    {"srt/cdown__srt/gb2312.srt", "zh", {"GBK"}},
    {"srt/ylysyym__aspasia/gbk.srt", "zh", {"GBK"}},
    {"srt/helgeholm__srt2vtt/forced-cp1256.srt", "ar", {"WINDOWS-1256"}},
};

// A cue's number and timing line, with its text to follow. kCue2 opens with two newlines: the
// first ends the text before it, the second is the blank line that parts two cues.
const std::string kCue1 = "1\n00:00:01,000 --> 00:00:02,500\n";
const std::string kCue2 = "\n\n2\n00:00:03,000 --> 00:00:04,500\n";

// Made texts: English whose only bytes beyond ASCII are one punctuation mark, and others.
std::vector<Case> hard_cases() {
    std::vector<Case> cases;
    // Makes a file of two cues, with `a` and `b` as their texts. It appends to `cases` by
    // reference.
    const auto cp1252 = [&](const std::string& name, const std::string& lang, const std::string& a,
                            const std::string& b) {
        cases.push_back(made(name, lang, kCue1 + a + kCue2 + b + "\n", "WINDOWS-1252"));
    };
    cp1252("en ellipses only", "en", "Wait…", "I don't know… maybe.");
    cp1252("en en dashes only", "en", "Ten – twenty", "Monday – Friday");
    cp1252("en em dashes only", "en", "I was—", "No—stop.");
    cp1252("en bullets only", "en", "• Milk", "• Eggs");
    cp1252("en trade mark only", "en", "Acme™ rockets", "Acme™ anvils");
    cp1252("en curly apostrophes", "en", "You’re late.", "We’re not.");
    cp1252("en one cafe", "en", "A café, please.", "Thanks.");
    cp1252("fr guillemets", "fr", "« Viens ! »", "Il a dit « non ».");
    cases.push_back(made("el made Greek", "el",
                         kCue1 + "Καλημέρα, τι κάνεις;" + kCue2 + "Είμαι καλά, ευχαριστώ πολύ.\n", "WINDOWS-1253"));
    cases.push_back(made("el made Greek", "el",
                         kCue1 + "Καλημέρα, τι κάνεις;" + kCue2 + "Είμαι καλά, ευχαριστώ πολύ.\n", "ISO-8859-7"));
    cases.push_back(made("pl made Polish", "pl", kCue1 + "Zażółć gęślą jaźń." + kCue2 + "Dzień dobry, jak się masz?\n",
                         "WINDOWS-1250"));
    cases.push_back(made("tr made Turkish", "tr", kCue1 + "Günaydın, nasılsın?" + kCue2 + "Teşekkür ederim, iyiyim.\n",
                         "WINDOWS-1254"));
    // English in Windows-1252 that CP850, MacRoman and the code pages of other scripts
    // also read: symbols, names, a letter alone; in a film of 43 cues or in two.
    std::string film;
    // Ten rounds of four cues give 40 cues of plain ASCII. film_1252 adds two more, which hold the
    // only other bytes, so a detector sees very few of them in a long English text.
    for (int i = 0; i < 10; ++i)
        film += kCue1 + "Where were you last night?" + kCue2 + "We need to talk about this.\n" + kCue2 +
                "I don't know what you mean." + kCue2 + "Come on, let's go home now.\n";
    const auto film_1252 = [&](const std::string& name, const std::string& a, const std::string& b) {
        cases.push_back(made(name, "en", film + kCue1 + a + kCue2 + b + "\n", "WINDOWS-1252"));
    };
    film_1252("en film, euros", "That's 5€, it was 200€.", "10 € for a beer?");
    film_1252("en film, pounds", "That's £5, mate.", "£10 for a pint?");
    film_1252("en film, halves", "Add ½ cup of milk.", "Then ½ spoon.");
    film_1252("en film, names", "This is Zoë, and Chloë.", "Señor García and Björk.");
    cp1252("en names", "en", "Zoë and Chloë", "Señor García, José and Björk");
    cp1252("en symbols", "en", "© 2020, 5 µs, 3 × 4", "¿Qué? Hors d’œuvre.");
    cp1252("en one é", "en", "It was é here", "Okay then.");
    // Each of these marks is a single byte in WINDOWS-1252, and it is the only byte beyond ASCII
    // in its file, so the whole decision hangs on one byte and its neighbours.
    for (const char* one : {"¾", "÷", "Ø", "å", "ª", "º", "¹", "·", "¸", "æ", "†", "‡",
                            "ž", "Ÿ", "€", "„", "‹", "‘", "“", "”", "½", "£", "×"})
        cp1252(std::string("en one ") + one, "en", std::string("It was ") + one + " here", "Okay then, we go now");
    // The byte order is part of these names, so iconv writes no mark. That matters because made()
    // converts each line by itself: plain "UTF-16" could put a mark at the head of every line.
    for (const char* utf16 : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"})
        cases.push_back(made("en without a mark", "en", kCue1 + "You’re late." + kCue2 + "Ten – twenty\n", utf16));
    return cases;
}

// Gathers the cases made from the UTF-8 sources, then the real legacy files, then the hard cases,
// and last removes those with nothing to decide.
std::vector<Case> all_cases(const fs::path& root) {
    std::vector<Case> cases;
    for (const Source& source : kSources) {
        // A file that is not in the corpus is passed over without a word, so the number of cases
        // printed depends on the corpus at hand.
        if (!fs::exists(root / source.path)) continue;
        const std::string text = without_mark(read_bytes(root / source.path));
        for (const char* encoding : source.encodings) {
            cases.push_back(made(source.path, source.language, text, encoding));
            // The excerpt is cut from the UTF-8 text before conversion. Russian letters take two
            // bytes there and one in KOI8-R, so the bytes to decide on can be far fewer than 600.
            Case short_one = made(source.path, source.language, excerpt(text, 600), encoding);
            short_one.name += " (600 bytes)";
            cases.push_back(std::move(short_one));
        }
    }
    for (const Source& source : kLegacy) {
        if (!fs::exists(root / source.path)) continue;
        const std::string bytes = read_bytes(root / source.path);
        // The truth of a real file is its own bytes converted from the encoding in the table.
        // Another encoding that gives the same text therefore counts as right too.
        cases.push_back({std::string(source.path) + " (real)", source.language, bytes,
                         encoding::convert_to_utf8(bytes, source.encodings[0])});
    }
    const std::vector<Case> hard = hard_cases();
    cases.insert(cases.end(), hard.begin(), hard.end());
    // A case whose bytes are UTF-8 as they are has nothing to decide.
    cases.erase(
        std::remove_if(cases.begin(), cases.end(), [](const Case& c) { return c.bytes == c.truth || c.truth.empty(); }),
        cases.end());
    // Each case left has a truth that is not empty and bytes that differ from it. Cases for which
    // iconv could write no line are gone here as well.
    return cases;
}

// The values 0, 1 and 2 index Way::counts and kMark and match the columns of the printed tables,
// so a change of order has to be made in all of them.
enum class Result { right, wrong, refused };

// What reading the bytes in `encoding` gives against the truth; "" refuses.
Result judge_reading(const Case& c, const std::string& encoding) {
    // An empty name stands for a detector that had no answer, and it is never passed on to the
    // converter.
    if (encoding.empty()) return Result::refused;
    try {
        // "UTF-8" takes the bytes as they are, without the converter. Any other name is converted,
        // and an EncodingError from that counts as a refusal.
        const std::string text = encoding == "UTF-8" ? c.bytes : encoding::convert_to_utf8(c.bytes, encoding);
        // The text is judged, not the name: "café" read as ISO-8859-1 or as WINDOWS-1252 gives the
        // same text, and both are right.
        return without_mark(text) == c.truth ? Result::right : Result::wrong;
    } catch (const encoding::EncodingError&) {
        return Result::refused;  // the program would say it cannot convert
    }
}

// `parts` switches single detectors off, so the same decision can be counted with and without
// each.
Result by_decision(const Case& c, encoding::DecisionParts parts) {
    const encoding::EncodingDecision d = encoding::decide_encoding(c.bytes, c.language, parts);
    if (d.as_utf8) return judge_reading(c, "UTF-8");
    // The first reading is taken as the choice, and only when the decision says it decided;
    // otherwise the case counts as refused, whatever readings there are.
    return d.decided ? judge_reading(c, d.readings.front().encoding) : Result::refused;
}

// The case's language plays no part here, nor in by_icu_alone, so in the second pass of
// sweep_decisions these two give a case the same result under each declared language.
Result by_uchardet_alone(const Case& c) {
    const std::string guess = encoding::guess_encoding(c.bytes);
    // ASCII bytes are UTF-8 as they stand, so that guess is judged without a conversion.
    return judge_reading(c, guess == "ASCII" ? "UTF-8" : guess);
}

Result by_icu_alone(const Case& c) {
    // ICU calls do nothing once the status holds a failure, so one status runs through all of them
    // and is tested only where a result is used.
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&status);
    // The detector keeps a pointer to the text and does not copy it, so c.bytes must stay
    // unchanged until the detection is done.
    ucsdet_setText(detector, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector, &status);
    const char* name = U_SUCCESS(status) && match != nullptr ? ucsdet_getName(match, &status) : nullptr;
    // The match and its name belong to the detector, so the name is copied into a string before
    // ucsdet_close. A failure or no match gives an empty guess, which judge_reading refuses.
    const std::string guess = U_SUCCESS(status) && name != nullptr ? name : "";
    ucsdet_close(detector);
    return judge_reading(c, guess);
}

// One way to decide, with its tally indexed by Result. sweep_decisions uses the same objects for
// two passes and sets the tallies to zero in between.
struct Way {
    const char* name;
    std::function<Result(const Case&)> decide;
    int counts[3] = {0, 0, 0};
};

int sweep_decisions(const fs::path& root) {
    const std::vector<Case> cases = all_cases(root);
    // "all parts" must stay first: the second pass prints the wrong readings of ways[0] alone.
    std::vector<Way> ways = {
        {"all parts", [](const Case& c) { return by_decision(c, {}); }},
        {"without uchardet", [](const Case& c) { return by_decision(c, {.uchardet = false}); }},
        {"without ICU detector", [](const Case& c) { return by_decision(c, {.icu_detector = false}); }},
        {"without both (scorer alone)",
         [](const Case& c) { return by_decision(c, {.uchardet = false, .icu_detector = false}); }},
        {"uchardet alone (no scorer)", by_uchardet_alone},
        {"ICU detector alone (no scorer)", by_icu_alone},
    };
    constexpr const char* kMark[] = {"right", "WRONG", "refused"};
    // Each way decides each case, and the marks gather in one line in the order of `ways`. The
    // line is printed only if at least one way was not right.
    for (const Case& c : cases) {
        std::string line;
        bool all_right = true;
        for (Way& way : ways) {
            const Result r = way.decide(c);
            ++way.counts[static_cast<int>(r)];
            all_right = all_right && r == Result::right;
            line += std::string(" | ") + kMark[static_cast<int>(r)];
        }
        if (!all_right) std::printf("%s [%s]%s\n", c.name.c_str(), c.language.c_str(), line.c_str());
    }
    std::printf(
        "\n%zu cases, each under its own language\n| way | right | wrong | refused |\n| --- | --- | --- | --- |\n",
        cases.size());
    for (const Way& way : ways)
        std::printf("| %s | %d | %d | %d |\n", way.name, way.counts[0], way.counts[1], way.counts[2]);
    // The same files declared in another language: read right or refused, never garbled.
    const std::vector<std::string> declared = {"en", "fr", "cs", "ru",      "el", "ar",
                                               "he", "th", "zh", "zh-Hant", "ja", "ko"};
    std::size_t tried = 0;
    // The first table is already printed, so the tallies can start again for the second.
    for (Way& way : ways) std::fill(std::begin(way.counts), std::end(way.counts), 0);
    for (const Case& c : cases)
        for (const std::string& language : declared) {
            // A case's own language was tried in the first pass. A "fr" case is read under the 11
            // others, an "es" case under all 12, and a "zh" case still under "zh-Hant".
            if (language == c.language) continue;
            // Only the language changes in the copy. The truth stays, so a reading is right under
            // a wrong language if it still gives the real text.
            Case other = c;
            other.language = language;
            ++tried;
            for (Way& way : ways) {
                const Result r = way.decide(other);
                ++way.counts[static_cast<int>(r)];
                if (r == Result::wrong && &way == &ways[0])
                    std::printf("%s declared %s: WRONG\n", c.name.c_str(), language.c_str());
            }
        }
    std::printf(
        "\n%zu readings of those files declared in another language\n| way | right | wrong | refused |\n"
        "| --- | --- | --- | --- |\n",
        tried);
    for (const Way& way : ways)
        std::printf("| %s | %d | %d | %d |\n", way.name, way.counts[0], way.counts[1], way.counts[2]);
    // The exit status does not depend on the counts: wrong readings show only in the output.
    return 0;
}

int sweep_scripts(const fs::path& root) {
    const std::vector<std::string> languages = {"en", "fr", "es", "de", "cs", "hu", "vi", "ru",
                                                "el", "ar", "he", "zh", "ja", "ko", "fa"};
    std::vector<fs::path> files;
    // Walks all folders below the root and keeps the regular files whose path has a known subtitle
    // format.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && subtitles::format_of(entry.path().string())) files.push_back(entry.path());
    // A directory walk has no fixed order; sorting lets the output of two runs be compared line by
    // line.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        // The optional holds a value for each path here, since the walk kept only those for which
        // format_of gave one.
        const subtitles::Format format = *subtitles::format_of(path.string());
        std::string refused;
        try {
            // The file is decoded and parsed once, and the same document is then checked against
            // each of the 15 languages.
            encoding::DecodedInput input = encoding::decode_input(read_bytes(path), "auto", "");
            const subtitles::Document document =
                subtitles::read_document(format, std::move(input.text), {.lenient = true});
            for (const std::string& language : languages) {
                const encoding::ForeignScript foreign = encoding::foreign_script(document, language);
                // An empty name means that the language accepts the document's script. Each
                // refusal adds a piece such as " en(NAME 97%)", with the script's name and its
                // share.
                if (!foreign.name.empty())
                    refused += " " + language + "(" + foreign.name + " " + std::to_string(foreign.percent) + "%)";
            }
        } catch (const std::exception& e) {
            // A file that cannot be decoded or parsed gets a line with the first 60 bytes of the
            // message, and the sweep goes on to the next file.
            refused = std::string(" not read: ") + std::string(e.what()).substr(0, 60);
        }
        std::printf("%s |%s\n", fs::relative(path, root).c_str(), refused.empty() ? " none" : refused.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool scripts = argc > 1 && std::string(argv[1]) == "scripts";
    // The root comes after the word "scripts" if that is given: argv[2] in "encoding_sweep scripts
    // DIR", argv[1] in "encoding_sweep DIR".
    const int at = scripts ? 2 : 1;
    // The default is the folder above SRT_CORPUS_DIR, because the paths in the tables start with
    // srt/, vtt/ or ass/.
    const fs::path root = argc > at ? fs::path(argv[at]) : fs::path(SRT_CORPUS_DIR).parent_path();
    if (!fs::is_directory(root)) {
        std::fprintf(stderr, "no corpus at %s\n", root.c_str());
        return 1;
    }
    return scripts ? sweep_scripts(root) : sweep_decisions(root);
}
