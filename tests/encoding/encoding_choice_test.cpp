// The encoding guess: every language of the table, a film and a forced file in
// each of its legacy encodings, read back to the same UTF-8, or refused, never garbled.
#include "encoding/encoding_choice.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <map>

#include "encoding/reading.hpp"
#include "encoding/text_encoding.hpp"
#include "tests/support/files.hpp"

namespace encoding {
namespace {

// The directory may be absent: film_of looks for it first and falls back on made-up cues.
std::filesystem::path corpus() { return SRT_CORPUS_DIR; }

// `from` text in `to`, by iconv; "" when it cannot be done.
std::string iconv_text(const std::string& text, const std::string& from, const std::string& to) {
    // iconv_open takes the target before the source, the reverse of this function's parameters.
    const iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    // Failure is the value -1 cast to the handle type, not a null one. Nothing is open yet, so
    // there is nothing to close.
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    // Four bytes for each input byte, plus 16 for a mark or escape sequences: 5 bytes of text get
    // 36. If the output outgrew this, iconv would fail and the result would be "".
    std::string out(text.size() * 4 + 16, '\0');
    // iconv wants a pointer to non-const bytes, though it only reads them; it moves this pointer
    // and the counts forward as it goes.
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* at = out.data();
    std::size_t out_left = out.size();
    // The second call, with no input, writes what ends the conversion, such as the escape that
    // brings ISO-2022-JP back to ASCII; without it a text ending in Japanese would be cut short.
    // It runs only if the first call succeeded, since && stops there.
    const bool ok = ::iconv(cd, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1) &&
                    ::iconv(cd, nullptr, nullptr, &at, &out_left) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    // Tested after the close, so that the handle is released on both paths. What was converted
    // before a failure is dropped: callers get the whole text or "".
    if (!ok) return "";
    // out_left is the room not used: 36 bytes with 31 left keep 5.
    out.resize(out.size() - out_left);
    return out;
}

// HZ (RFC 1843), which iconv does not write: GB2312 pairs between ~{ and ~}, high bits cleared.
std::string to_hz(const std::string& utf8) {
    // iconv writes GB2312 with the high bit set on both bytes of a pair, which is how the loop
    // tells Chinese from ASCII. A character outside GB2312 makes the whole result "".
    const std::string gb = iconv_text(utf8, "UTF-8", "GB2312");
    if (gb.empty()) return "";
    std::string out;
    bool chinese = false;
    for (std::size_t i = 0; i < gb.size(); ++i) {
        const auto byte = static_cast<unsigned char>(gb[i]);
        // The assignment inside the condition records the new state, so a marker is written only
        // where the text changes script. "a中" is 61 D6 D0 in GB2312 and becomes "a~{VP~}", as D6
        // and D0 without their high bits are V and P.
        if ((byte >= 0x80) != chinese) out += (chinese = byte >= 0x80) ? "~{" : "~}";
        if (byte >= 0x80) {
            out += static_cast<char>(byte & 0x7F);
            // Takes the second byte of the pair as well; iconv writes whole pairs, so it is there.
            out += static_cast<char>(gb[++i] & 0x7F);
        } else {
            // A tilde starts the escapes in HZ, so one that belongs to the text is doubled.
            out += gb[i] == '~' ? std::string("~~") : std::string(1, gb[i]);
        }
    }
    // A text that ends in Chinese still has its pair mode open. Cues end in newlines, which are
    // ASCII, so for them the loop has closed it already.
    return chinese ? out + "~}" : out;
}

// "" means that `encoding` cannot write the text: loops over the table skip such a pair, while
// tests with cases chosen by hand assert that it does not happen.
std::string encode(const std::string& utf8, const std::string& encoding) {
    return encoding == "HZ" ? to_hz(utf8) : iconv_text(utf8, "UTF-8", encoding);
}

// Cue n starts at 3n seconds and lasts 2.5, so that cues follow each other without overlap.
std::string cue(std::size_t n, const std::string& text) {
    const std::size_t s = n * 3;
    char timing[64];
    // Cue 1 gives "00:00:03,000 --> 00:00:05,500", 29 characters. The start is a multiple of 3, so
    // its seconds are 57 at most, and adding 2 never has to carry into the minutes.
    std::snprintf(timing, sizeof timing, "%02zu:%02zu:%02zu,000 --> %02zu:%02zu:%02zu,500", s / 3600, s / 60 % 60,
                  s % 60, s / 3600, s / 60 % 60, s % 60 + 2);
    return std::to_string(n) + "\n" + timing + "\n" + text + "\n\n";
}

// Cues of the lines in turn: a forced file with three, a film with a thousand.
std::string cues_of(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += cue(i + 1, lines[i % lines.size()]);
    return text;
}

// The corpus file as UTF-8 without a mark, the form that the decoded text is compared with.
std::string corpus_text(const std::string& file, const std::string& encoding) {
    std::string bytes = test_support::read_file(corpus() / file);
    // Single-byte code pages have no code for U+FEFF, so a mark left in the text would make encode
    // fail for them.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    // A file that is not in the `encoding` given may come out as "", which
    // EveryLanguageReadsBackInEachOfItsEncodings reports, as no encoding is then tried for the
    // film.
    return encoding == "UTF-8" ? bytes : iconv_text(bytes, encoding, "UTF-8");
}

// English with typographic apostrophes and quotes, as word processors write it.
std::string typographic(std::string text) {
    std::string out;
    // Straight double quotes become “ and ” in turn over the whole text: the first one sets this
    // to false and gives “, the next sets it back and gives ”. Each straight apostrophe becomes ’.
    bool open = true;
    for (const char c : text) {
        if (c == '\'')
            out += "\xE2\x80\x99";
        else if (c == '"')
            out += (open = !open) ? "\xE2\x80\x9D" : "\xE2\x80\x9C";
        else
            out += c;
    }
    return out;
}

// One language of the table, filled in by position. The last two fields go together: a case with a
// film must name the encoding of the corpus file, and one without leaves both out.
struct LanguageCase {
    std::string code;
    std::vector<std::string> lines;  // short dialogue, for the forced file and, without a corpus film, the film
    std::string film_file = "";      // in the corpus, or ""
    std::string film_encoding = "";  // the encoding the corpus file is in
};

// Built at the first call and shared by the tests. Some of them pick entries by position, [0] for
// English and [7] for Russian, so a new language goes after these or those indices change with it.
// The first three lines of a language make its forced file, so they have to hold enough of its
// letters to be recognised alone.
const std::vector<LanguageCase>& languages() {
    static const std::vector<LanguageCase> cases = {
        {"en",
         {"You’re late again, aren’t you?", "I’m sorry, the train didn’t come.",
          "It’s fine. Let’s go before it’s dark.", "He said “never again”… and left.", "We can’t stay here all night."},
         "AlexPoint__SubtitlesParser/Remember the Titans[2000]DvDrip[Eng]-prithwi.srt",
         "UTF-8"},
        {"fr",
         {"Où étais-tu hier soir ?", "Je suis allé au cinéma avec ma sœur.",
          "Ça m’a coûté cher, mais ça valait le coup.", "Il faut qu’on parle, c’est très important.",
          "« Bonne nuit », dit-elle en fermant la fenêtre."},
         "byroot__pysrt/utf-8.srt",
         "UTF-8"},
        {"de",
         {"Wir müssen sofort gehen.", "Ich weiß nicht, wo er ist.", "Das Mädchen hat die Tür geöffnet.",
          "Hör auf, so zu schreien!", "Grüß deine Mutter von mir.", "Es ist schon spät, wir fahren morgen früh."}},
        {"es",
         {"¿Dónde está mi hermano?", "¡No lo sé, señor!", "Mañana iremos a la montaña.", "Él nunca dijo la verdad.",
          "¿Quién abrió la puerta del jardín?"},
         "AlexPoint__SubtitlesParser/4989_ES.srt",
         "ISO-8859-1"},
        {"pl",
         {"Gdzie jest mój brat?", "Nie wiem, proszę pana.", "Musimy iść, zanim zrobi się ciemno.",
          "Dziękuję za pomoc, to było miłe.", "Żółta łódź płynęła po jeziorze.", "Chodź tutaj, szybko!"}},
        {"cs",
         {"Kde je můj bratr?", "Nevím, pane, opravdu nevím.", "Musíme jít, než se setmí.",
          "Děkuji za pomoc, bylo to hezké.", "Příliš žluťoučký kůň úpěl ďábelské ódy.", "Řekni mi pravdu, prosím."}},
        {"hu",
         {"Hol van a bátyám?", "Nem tudom, uram.", "Mennünk kell, mielőtt besötétedik.",
          "Köszönöm a segítséget, nagyon kedves volt.", "Árvíztűrő tükörfúrógép.", "Gyere ide, gyorsan!"},
         "AlexPoint__SubtitlesParser/Wiedzmin.s01e01.DVDRip.DreamLair.srt",
         "WINDOWS-1250"},
        {"ru",
         {"Где мой брат?", "Я не знаю, сэр.", "Нам нужно идти, пока не стемнело.",
          "Спасибо за помощь, это было очень мило.", "Съешь же ещё этих мягких французских булок.",
          "Иди сюда, быстро!"},
         "AlexPoint__SubtitlesParser/jPod.S01E01.HDTV.XviD-2HD.srt",
         "WINDOWS-1251"},
        {"uk",
         {"Де мій брат?", "Я не знаю, пане.", "Нам треба йти, поки не стемніло.",
          "Дякую за допомогу, це було дуже мило.", "Її ґанок завжди був чистим.", "Іди сюди, швидко!",
          "Він з'їв усе, що було в єнотовій мисці."}},
        {"el",
         {"Πού είναι ο αδελφός μου;", "Δεν ξέρω, κύριε.", "Πρέπει να φύγουμε πριν νυχτώσει.",
          "Ευχαριστώ για τη βοήθεια, ήταν πολύ ευγενικό.", "Άνοιξε την πόρτα, σε παρακαλώ.", "Έλα εδώ, γρήγορα!"}},
        {"tr",
         {"Kardeşim nerede?", "Bilmiyorum, efendim.", "Hava kararmadan gitmeliyiz.",
          "Yardımın için teşekkür ederim, çok naziktin.", "“Buraya gel” dedi… ve gitti.",
          "Ağır ağır yürü, düşeceksin."}},
        {"he",
         {"איפה אחי?", "אני לא יודע, אדוני.", "אנחנו חייבים ללכת לפני שיחשיך.", "תודה על העזרה, זה היה נחמד מאוד.",
          "בוא לכאן, מהר!", "מה קרה לך אתמול בלילה?"}},
        {"ar",
         {"أين أخي؟", "لا أعرف يا سيدي.", "يجب أن نذهب قبل أن يحل الظلام.", "شكرا على المساعدة، كان ذلك لطيفا جدا.",
          "تعال إلى هنا بسرعة!", "ماذا حدث لك الليلة الماضية؟"},
         "AlexPoint__SubtitlesParser/Salvage.SRT",
         "WINDOWS-1256"},
        {"zh",
         {"我哥哥在哪里？", "我不知道，先生。", "我们必须在天黑之前离开。", "谢谢你的帮助，你真好。", "快过来！",
          "昨天晚上你怎么了？"}},
        {"zh-Hant",
         {"我哥哥在哪裡？", "我不知道，先生。", "我們必須在天黑之前離開。", "謝謝你的幫助，你真好。", "快過來！",
          "昨天晚上你怎麼了？"}},
        {"ja",
         {"兄はどこですか？", "わかりません。", "暗くなる前に行かなければならない。",
          "手伝ってくれてありがとう、とても優しいね。", "早くこっちに来て！", "昨日の夜、何があったの？"}},
        {"ko",
         {"형은 어디 있어요?", "모르겠어요, 선생님.", "어두워지기 전에 가야 해요.",
          "도와줘서 고마워요, 정말 친절하네요.", "빨리 이리 와!", "어젯밤에 무슨 일이 있었어요?"},
         "dagronf__SwiftSubtitles/Teenage+Mutant+Ninja+Turtles.1990.Blu-ray.srt",
         "UTF-8"},
        {"th",
         {"พี่ชายของฉันอยู่ที่ไหน", "ฉันไม่รู้ครับ", "เราต้องไปก่อนที่จะมืด", "ขอบคุณที่ช่วยนะ ใจดีมาก", "มานี่เร็วๆ", "เมื่อคืนเกิดอะไรขึ้นกับคุณ"}},
    };
    return cases;
}

// A long text in the language: the corpus film when there is one, else a thousand cues from the
// short lines. The English film gets typographic quotes because plain ASCII has the same bytes in
// nearly all the legacy encodings and would not tell them apart.
std::string film_of(const LanguageCase& c) {
    if (c.film_file.empty() || !std::filesystem::exists(corpus())) return cues_of(c.lines, 1000);
    const std::string text = corpus_text(c.film_file, c.film_encoding);
    return c.code == "en" ? typographic(text) : text;
}

// What became of one file: its text, or the refusal.
struct Outcome {
    bool refused = false;
    // The decoded text, or the message of the InputError when `refused` is set. Failures print it
    // in both cases, and one test searches it for the words of the refusal.
    std::string text;
};

// Turns the InputError of decode_input into a value, so that a loop can count a refusal or judge
// it and go on to the next file. An exception of another type is not caught and fails the test.
// The encoding that was chosen is dropped: tests that check it call decode_input themselves.
Outcome read_auto(const std::string& bytes, const std::string& language) {
    try {
        return {false, encoding::decode_input(bytes, "auto", language).text};
    } catch (const encoding::InputError& e) {
        return {true, e.what()};
    }
}

// Each language is written in each legacy encoding that the table lists for it, and has to come
// back to the same text with the right language declared. Here a refusal is a failure too, unlike
// in the next test.
TEST(EncodingChoice, EveryLanguageReadsBackInEachOfItsEncodings) {
    std::size_t tried = 0;
    for (const LanguageCase& c : languages()) {
        const std::vector<std::string> encodings = encoding::legacy_encodings(c.code);
        ASSERT_FALSE(encodings.empty()) << c.code;
        const std::map<std::string, std::string> texts = {{"film", film_of(c)}, {"forced", cues_of(c.lines, 3)}};
        for (const auto& [kind, text] : texts) {
            // Counts the encodings that could write this text, as the loop skips the others
            // without a word.
            std::size_t encoded = 0;
            for (const std::string& encoding : encodings) {
                const std::string bytes = encode(text, encoding);
                if (bytes.empty()) continue;  // the text has letters this encoding lacks
                ++encoded;
                ++tried;
                const Outcome outcome = read_auto(bytes, c.code);
                EXPECT_FALSE(outcome.refused) << c.code << " " << kind << " " << encoding << ": " << outcome.text;
                if (!outcome.refused) {
                    // A plain comparison rather than EXPECT_EQ, which would print both texts, a
                    // whole film each, when they differ.
                    EXPECT_TRUE(outcome.text == text) << c.code << " " << kind << " " << encoding << " garbled";
                }
            }
            // Without this, a text that no encoding can write would pass with nothing tested.
            EXPECT_GT(encoded, 0u) << c.code << " " << kind;
        }
    }
    // A floor for the whole run: 18 languages with two texts each make 36 texts, so more than 80
    // tries means over two encodings for each on average. It fails if the table loses many entries
    // or if encode starts returning "".
    EXPECT_GT(tried, 80u);
}

// A file in one language declared as another is read right or refused, never garbled.
TEST(EncodingChoice, AFileInAnotherLanguageIsReadRightOrRefused) {
    std::size_t refused = 0;
    std::size_t tried = 0;
    const auto east_asian = [](const std::string& code) {
        return code == "zh" || code == "zt" || code == "ja" || code == "ko";
    };
    // Each text goes through each encoding of its own language and is then read as each language
    // of the table, its own included.
    for (const LanguageCase& c : languages())
        for (const int count : {30, 3}) {  // short files too, where a double-byte text has few characters
            if (count == 3 && !east_asian(c.code)) continue;
            // Languages have five to seven lines, so 30 cues show each line four times or more,
            // while 3 cues show just the first three.
            const std::string text = cues_of(c.lines, count);
            for (const std::string& encoding : encoding::legacy_encodings(c.code)) {
                const std::string bytes = encode(text, encoding);
                if (bytes.empty()) continue;
                for (const LanguageCase& declared : languages()) {
                    // Only the text is judged, not the encoding found: two code pages that give
                    // the same characters for these bytes are both right.
                    const Outcome outcome = read_auto(bytes, declared.code);
                    ++tried;
                    refused += outcome.refused ? 1 : 0;
                    if (!outcome.refused) {
                        EXPECT_TRUE(outcome.text == text) << c.code << " in " << encoding << " declared "
                                                          << declared.code << ", " << count << " cues, garbled";
                    }
                }
            }
        }
    // The loop above would accept a right reading under any declared language, so this asks that
    // refusals stay the majority. The division is a whole one: 101 tries need 51 refusals.
    EXPECT_GT(refused, tried / 2);  // most languages have letters of their own
}

// Encodings that a detector alone misses or takes for another, and close relatives.
TEST(EncodingChoice, ReadsWhatADetectorAloneMisses) {
    // `encoding` and `text` are what decode_input must return for `bytes`. They need not be what
    // the bytes were made from: Latin-1 Spanish is reported as WINDOWS-1252, and Romanian cedillas
    // come back as commas.
    struct Case {
        std::string name;
        std::string bytes;
        std::string language;
        std::string encoding;  // "" for UTF-8 as it is
        std::string text;
    };
    const std::string english = cues_of({"You’re right, it’s “fine”… I guess."}, 3);
    // A straight apostrophe on purpose: ISO-8859-15 has œ and € but no ’, so a typographic one
    // could not be encoded.
    const std::string french = cues_of({"Un cœur à 5 €, c'est donné !"}, 3);
    // The same word with ’, which leaves ISO-8859-15 out and makes WINDOWS-1252 the right answer.
    const std::string french_quoted = cues_of({"Un cœur, c’est donné !"}, 3);
    const std::string russian = cues_of({"Съешь же ещё этих мягких французских булок."}, 3);
    // These are the Ukrainian letters that KOI8-R lacks and KOI8-U has, so the case tells the two
    // apart.
    const std::string ukrainian = cues_of({"Її ґанок і єнот."}, 3);
    // ñ is the byte F1 in both ISO-8859-1 and WINDOWS-1252, which differ only from 80 to 9F; the
    // second name is the one expected.
    const std::string spanish = cues_of({"Señor, mañana."}, 3);
    // CP850 puts ü at 81, a byte that WINDOWS-1252 leaves undefined.
    const std::string german = cues_of({"Grüß Gott, Fräulein Müller."}, 3);
    // "+1-" has the shape of a UTF-7 sequence and "~{" opens one in HZ, yet the text is plain
    // ASCII and must come back untouched.
    const std::string ascii = cues_of({"C++ is 1+1-2 ~{not}~ here"}, 3);
    // The two Romanian cases hand over the same bytes: BA and FE are ş and ţ in WINDOWS-1250, ș
    // and ț in ISO-8859-16. Nothing in the file can tell them apart, so both expect the commas.
    const std::vector<Case> cases = {
        {"UTF-16LE without a mark", encode(english, "UTF-16LE"), "en", "UTF-16LE", english},
        {"UTF-16BE without a mark", encode(russian, "UTF-16BE"), "ru", "UTF-16BE", russian},
        {"UTF-7", encode(french, "UTF-7"), "fr", "UTF-7", french},
        {"ISO-2022-JP", encode(cues_of({"わかりません。"}, 3), "ISO-2022-JP"), "ja", "ISO-2022-JP",
         cues_of({"わかりません。"}, 3)},
        {"HZ", to_hz(cues_of({"我不知道，先生。"}, 3)), "zh", "HZ", cues_of({"我不知道，先生。"}, 3)},
        {"plain ASCII with + and ~{", ascii, "en", "", ascii},
        {"~{ and ~} in plain text", cues_of({"Type ~{ab~} here"}, 3), "en", "", cues_of({"Type ~{ab~} here"}, 3)},
        {"one + sequence in plain text, declared Chinese", cues_of({"Call +ZYdnLA- now"}, 1), "zh", "",
         cues_of({"Call +ZYdnLA- now"}, 1)},
        {"ISO-8859-15 for œ and €", encode(french, "ISO-8859-15"), "fr", "ISO-8859-15", french},
        {"WINDOWS-1252 for œ and ’", encode(french_quoted, "WINDOWS-1252"), "fr", "WINDOWS-1252", french_quoted},
        {"KOI8-U for і ї є ґ", encode(ukrainian, "KOI8-U"), "uk", "KOI8-U", ukrainian},
        {"KOI8-R", encode(russian, "KOI8-R"), "ru", "KOI8-R", russian},
        {"MacRoman", encode(english, "MACINTOSH"), "en", "MACINTOSH", english},
        {"CP850", encode(german, "CP850"), "de", "CP850", german},
        {"ñ alone in Latin-1", encode(spanish, "ISO-8859-1"), "es", "WINDOWS-1252", spanish},
        {"a language the table lacks", encode(cues_of(languages()[7].lines, 30), "WINDOWS-1251"), "xx", "WINDOWS-1251",
         cues_of(languages()[7].lines, 30)},
        {"EUC-JP, which Chinese encodings also read as everyday characters",
         encode(cues_of({"いろはにほへと ちりぬるを、私はガラスを食べられます。"}, 3), "EUC-JP"), "ja", "EUC-JP",
         cues_of({"いろはにほへと ちりぬるを、私はガラスを食べられます。"}, 3)},
        {"Romanian with commas, which Windows-1250 reads with cedillas",
         encode(cues_of({"Știință și țară, până mâine."}, 3), "ISO-8859-16"), "ro", "ISO-8859-16",
         cues_of({"Știință și țară, până mâine."}, 3)},
        {"Romanian with cedillas, which ISO-8859-16 reads with commas",
         encode(cues_of({"Ştiinţă şi ţară, până mâine."}, 3), "WINDOWS-1250"), "ro", "ISO-8859-16",
         cues_of({"Știință și țară, până mâine."}, 3)},
        {"Turkish quotes", encode(cues_of({"“Buraya gel” dedi… ve gitti."}, 3), "WINDOWS-1254"), "tr", "WINDOWS-1254",
         cues_of({"“Buraya gel” dedi… ve gitti."}, 3)},
    };
    for (const Case& c : cases) {
        // Empty bytes mean that iconv could not write the case, so the test stops rather than
        // judge the decoder on nothing.
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        try {
            const encoding::DecodedInput input = encoding::decode_input(c.bytes, "auto", c.language);
            EXPECT_EQ(input.encoding, c.encoding) << c.name;
            EXPECT_TRUE(input.text == c.text) << c.name << ": " << input.text;
        } catch (const encoding::InputError& e) {
            // A refusal fails this case only, and the loop goes on with the others.
            ADD_FAILURE() << c.name << ": " << e.what();
        }
    }
}

// No clear winner: refused, the best readings named with a word each and the option that imposes it.
TEST(EncodingChoice, UnsureMeansRefusedWithTheReadingsNamed) {
    const std::string russian = encode(cues_of(languages()[7].lines, 30), "WINDOWS-1251");
    // The first three English lines have no byte beyond ASCII but 92, the ’ of WINDOWS-1252.
    const std::string english = encode(cues_of(languages()[0].lines, 3), "WINDOWS-1252");
    struct Case {
        std::string name;
        std::string bytes;
        // "auto" asks for a guess. With "" only UTF-8 is taken, and what the guess finds serves
        // just to advise the user in the message.
        std::string input_encoding;
        std::string language;
        // Pieces that the message must contain, in any order; the words between them are free to
        // change.
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"Russian declared English",
         russian,
         "auto",
         "en",
         {"encodage du fichier incertain : aucune lecture ne se détache nettement pour la langue source en (anglais) : "
          "--input_encoding WINDOWS-1251 lirait « ",
          " (texte en russe)", "Convertissez-le avec celui qui lit juste : iconv -f NOM",
          "vaudrait pour tous les fichiers suivants"}},
        {"the same, UTF-8 only",
         russian,
         "",
         "en",
         {"le fichier n'est pas en UTF-8 : octet 0xC3 invalide ligne 3",
          "et lequel est incertain : ", "--input_encoding WINDOWS-1251 lirait « ", "iconv -f NOM -t UTF-8"}},
        {"UTF-8 only, one clear reading",
         english,
         "",
         "en",
         {"(WINDOWS-1252 d'après son contenu et la langue source en (anglais))", "iconv -f WINDOWS-1252"}},
        {"UTF-16 without a mark, UTF-8 only",
         encode(cues_of({"Hello"}, 3), "UTF-16LE"),
         "",
         "en",
         {"n'est pas de l'UTF-8 à lire tel quel : c'est du UTF-16LE", "--input_encoding auto"}},
        {"Japanese 7-bit, UTF-8 only",
         encode(cues_of({"わかりません。"}, 3), "ISO-2022-JP"),
         "",
         "ja",
         {"c'est du ISO-2022-JP"}},
        {"Japanese 7-bit declared English",
         encode(cues_of({"わかりません。"}, 3), "ISO-2022-JP"),
         "auto",
         "en",
         {"incertain", "--input_encoding ISO-2022-JP lirait « わかりません。 » (texte en japonais)"}},
    };
    for (const Case& c : cases) {
        try {
            // The result is dropped, as only the exception counts: reaching the next line means
            // that the file was accepted.
            encoding::decode_input(c.bytes, c.input_encoding, c.language);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const encoding::InputError& e) {
            for (const std::string& part : c.parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// English in Windows-1252 whose only bytes beyond ASCII are punctuation, which
// other Western code pages read as letters glued to words ("Waità", "Ten ñ
// twenty"); and UTF-8 with a stray byte or two, which no code page reads whole.
TEST(EncodingChoice, PunctuationTellsTheCodePageAndStrayBytesKeepTheFile) {
    // An empty `text` marks a file that must be refused, and `parts` are then looked for in the
    // message. Otherwise `encoding` and `text` must both match.
    struct Case {
        std::string name;
        std::string bytes;
        std::string input_encoding;
        std::string encoding;              // the reading taken, "" for UTF-8 as it is
        std::string text;                  // what it gives; "" when the file is kept
        std::vector<std::string> parts{};  // of the message, when it is kept
    };
    // The next five texts hold one sign each, so that a single byte value has to decide: 85 for …,
    // which CP850 reads as à, 96 for –, which MacRoman reads as ñ, 97 for —, 95 for • and 99 for
    // ™.
    const std::string ellipses = cues_of({"Wait… what?", "I don't know…", "So… that's it."}, 3);
    const std::string dashes = cues_of({"Ten – twenty.", "Now – or never.", "Pages 3–5."}, 3);
    const std::string em_dashes = cues_of({"I was—", "Stop—now!"}, 3);
    const std::string bullets = cues_of({"• Buy milk", "• Call Bob"}, 3);
    const std::string marks = cues_of({"Acme™ Rockets", "Only from Acme™."}, 3);
    const std::string mixed = cues_of({"Wait… what?", "Ten – twenty.", "• Acme™ — the best."}, 30);
    const std::string quoted = cues_of({"You’re late, aren’t you?", "It’s fine."}, 3);
    // Cue 2's text holds the stray byte: line 7 of the file.
    std::string stray = quoted;
    // find stops at the first "It’s", so one apostrophe alone becomes the byte 92, while those of
    // "You’re" and "aren’t" stay valid UTF-8. In UTF-8, 92 can only continue a character, and here
    // it follows a plain t.
    stray.replace(stray.find("It’s"), std::string("It’s").size(), "It\x92s");
    std::string french = cues_of({"Où étais-tu ?", "Je suis allé au cinéma."}, 3);
    french.replace(french.find("cinéma"), std::string("cinéma").size(), "cin\xE9ma");
    const std::string utf16 = cues_of({"Hello there.", "Where are you going?", "Home."}, 3);
    const std::string symbols = cues_of({"I ♥ NY → go", "½ price for Ångström."}, 3);
    const std::string film = film_of(languages()[0]);
    // Shared by the four stray-byte cases: the same message is expected whether the encoding is
    // guessed, named or left out. Naming WINDOWS-1252 must not force the file through, as each
    // valid ’ would then be read as three characters.
    const std::vector<std::string> kept = {"mêle l'UTF-8", "ligne 7", "Réécrivez"};
    std::vector<Case> cases = {
        {"UTF-8 and a stray byte, guessed", stray, "auto", "", "", kept},
        {"UTF-8 and a stray byte, named", stray, "WINDOWS-1252", "", "", kept},
        {"UTF-8 and a stray byte, UTF-8 only", stray, "", "", "", kept},
        {"French UTF-8 and a stray byte, named", french, "WINDOWS-1252", "", "", kept},
        {"UTF-16LE without a mark, ASCII only", encode(utf16, "UTF-16LE"), "auto", "UTF-16LE", utf16},
        {"UTF-16LE without a mark, typographic", encode(quoted, "UTF-16LE"), "auto", "UTF-16LE", quoted},
        {"UTF-16LE without a mark, odd symbols and a Swedish name", encode(symbols, "UTF-16LE"), "auto", "UTF-16LE",
         symbols},
        {"UTF-16LE without a mark, a film", encode(film, "UTF-16LE"), "auto", "UTF-16LE", film},
        {"UTF-16BE without a mark, a film", encode(film, "UTF-16BE"), "auto", "UTF-16BE", film},
    };
    // Pointers to the strings above, which outlive the loop that adds a case for each of them.
    const std::pair<const char*, const std::string*> windows_1252[] = {
        {"only ellipses", &ellipses}, {"only en dashes", &dashes},  {"only em dashes", &em_dashes},
        {"only bullets", &bullets},   {"only trade marks", &marks}, {"all of them, a film", &mixed}};
    for (const auto& [name, text] : windows_1252)
        cases.push_back({name, encode(*text, "WINDOWS-1252"), "auto", "WINDOWS-1252", *text});
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        try {
            // The language is "en" for each case, the French one included.
            const encoding::DecodedInput input = encoding::decode_input(c.bytes, c.input_encoding, "en");
            EXPECT_FALSE(c.text.empty()) << c.name << ": read as " << input.encoding << ": " << input.text;
            // The check above has already recorded the failure, and there is no expected reading
            // to compare with.
            if (c.text.empty()) continue;
            EXPECT_EQ(input.encoding, c.encoding) << c.name;
            EXPECT_TRUE(input.text == c.text) << c.name << ": " << input.text;
        } catch (const encoding::InputError& e) {
            // The opposite check: a refusal is right only for a case without a text.
            EXPECT_TRUE(c.text.empty()) << c.name << ": " << e.what();
            for (const std::string& part : c.parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// English is written in Windows-1252 unless another reading shows letters of the
// language in words: symbols it writes (€ £ ½ ©), names from other languages and
// a letter alone are no evidence for CP850, MacRoman or a code page of another
// script, whose signs in a Latin text (׳ ؛ №) count against it.
TEST(EncodingChoice, Windows1252IsThePriorForEnglish) {
    const std::vector<std::string> film = {"Where were you last night?", "We need to talk about this.",
                                           "I don't know what you mean.", "Come on, let's go home now."};
    // Forty cues of plain ASCII, each film line ten times, then the given lines once each. Three
    // lines make 43 cues, in which the few bytes beyond ASCII are all the evidence there is.
    const auto film_with = [&](const std::vector<std::string>& lines) {
        std::vector<std::string> all;
        for (std::size_t i = 0; i < 40; ++i) all.push_back(film[i % film.size()]);
        all.insert(all.end(), lines.begin(), lines.end());
        return cues_of(all, all.size());
    };
    struct Case {
        std::string name;
        std::string text;
        // Only whether it is empty is tested. The bytes are made in WINDOWS-1252 for each case,
        // and the comparison of the texts shows whether they were read as such.
        std::string encoding = "WINDOWS-1252";  // "" when the file is to be kept, unsure
    };
    // The signs chosen are letters elsewhere: the 80 of "5€" is Ç in CP850 and Ä in MacRoman, and
    // the A3 of "£5" is ú in CP850. Stuck to a digit, such a letter must not pass for part of a
    // word.
    const std::vector<Case> cases = {
        {"euros in a film", film_with({"That's 5€.", "It was 200€ last year.", "10 € for a beer?"})},
        {"pounds in a film", film_with({"That's £5, mate.", "£10 for a pint?"})},
        {"halves in a film", film_with({"Add ½ cup of milk.", "Then ½ spoon."})},
        {"names in a film", film_with({"This is Zoë.", "Señor García.", "And Chloë, from Björk's band."})},
        {"names in two cues", cues_of({"Zoë and Chloë", "Señor García, José and Björk"}, 2)},
        {"one euro", cues_of({"It costs 30€", "Okay then"}, 2)},
        {"one half", cues_of({"½ cup", "Okay then"}, 2)},
        {"copyright", cues_of({"© 2020 Studio", "Okay then"}, 2)},
        {"micro", cues_of({"5 µs", "Okay then"}, 2)},
        {"times", cues_of({"3 × 4", "Okay then"}, 2)},
        {"Spanish words", cues_of({"¿Qué?", "Okay then"}, 2)},
        {"a ligature", cues_of({"Hors d’œuvre", "Okay then"}, 2)},
        {"one é", cues_of({"It was é here", "Okay then, we go now"}, 2)},
        {"a space that does not break", cues_of({"Hello\u00A0there", "Okay then"}, 2)},
        {"quotes", cues_of({"He said “hello” to me", "“Go now,” she said"}, 2)},
        {"a lone accent, which other code pages read as a symbol too", cues_of({"It was ¨ here", "Okay"}, 2), ""},
        {"a lone ˆ, which Windows-1251 reads as €", cues_of({"It was ˆ here", "Okay"}, 2), ""},
    };
    for (const Case& c : cases) {
        const std::string bytes = encode(c.text, "WINDOWS-1252");
        ASSERT_FALSE(bytes.empty()) << c.name;
        const Outcome outcome = read_auto(bytes, "en");
        if (c.encoding.empty()) {
            EXPECT_TRUE(outcome.refused) << c.name << ": " << outcome.text;
            // A refusal for another reason would not do: the message must be the one for an
            // uncertain encoding.
            EXPECT_NE(outcome.text.find("encodage du fichier incertain"), std::string::npos) << c.name;
            continue;
        }
        EXPECT_FALSE(outcome.refused) << c.name << ": " << outcome.text;
        // A refused case has failed on the line above, so its message is not compared with the
        // text as well.
        EXPECT_TRUE(outcome.refused || outcome.text == c.text) << c.name << ": " << outcome.text;
    }
}

// Every character of Windows-1252 alone between spaces in a two-cue English file:
// read right or refused, never silently in another code page.
TEST(EncodingChoice, OneCharacterOfWindows1252IsReadRightOrRefused) {
    std::size_t right = 0;
    // An int, as an unsigned char would go from FF back to 0 and the loop would not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::string text = iconv_text(one, "WINDOWS-1252", "UTF-8");
        // Undefined; invisible; ¤, the sign that ISO-8859-15 gave up for €, which it is taken for.
        if (text.empty() || byte == 0xA0 || byte == 0xAD || byte == 0xA4) continue;
        // The byte stands between spaces, with no word around it to show whether it is a letter or
        // a sign.
        const std::string utf8 = cues_of({"It was " + text + " here", "Okay then, we go now"}, 2);
        const Outcome outcome = read_auto(encode(utf8, "WINDOWS-1252"), "en");
        // Refusing is allowed here; the count after the loop keeps it from becoming the answer to
        // everything.
        if (outcome.refused) continue;
        EXPECT_TRUE(outcome.text == utf8) << "byte " << byte << " (" << text << "): " << outcome.text;
        right += outcome.text == utf8 ? 1 : 0;
    }
    // WINDOWS-1252 leaves five of the 128 codes undefined and three more are skipped, so 50 right
    // readings are asked of the 120 that remain.
    EXPECT_GE(right, 50u);  // the usual ones: € £ ½ © ° × ÷ “ ” ’ … and the letters of English
}

// The first encoding of a list is the one expected for the language. Codes are matched whatever
// their case and with a region, and for Chinese the script or region decides: zh-Hant and zh-TW
// start with BIG5, zh alone with GB18030.
TEST(EncodingChoice, KnowsTheLanguagesByTheirUsualCodes) {
    EXPECT_EQ(encoding::legacy_encodings("en").front(), "WINDOWS-1252");
    EXPECT_EQ(encoding::legacy_encodings("pt-BR").front(), "WINDOWS-1252");
    EXPECT_EQ(encoding::legacy_encodings("zh-Hant").front(), "BIG5");
    EXPECT_EQ(encoding::legacy_encodings("zh-TW").front(), "BIG5");
    EXPECT_EQ(encoding::legacy_encodings("zh").front(), "GB18030");
    EXPECT_EQ(encoding::legacy_encodings("RU").front(), "WINDOWS-1251");
    // An unknown code and "auto" give an empty list rather than an error. The guess still works
    // without one, as the case with language "xx" in ReadsWhatADetectorAloneMisses shows.
    EXPECT_TRUE(encoding::legacy_encodings("xx").empty());
    EXPECT_TRUE(encoding::legacy_encodings("auto").empty());
    EXPECT_EQ(encoding::language_name("uk"), "ukrainien");
    // Every encoding of the table is one this system converts.
    for (const char* code :
         {"en", "fr", "pl", "ro", "ru", "uk", "el", "tr", "he", "ar", "lt", "et", "vi", "th", "zh", "zt", "ja", "ko"})
        for (const std::string& encoding : encoding::legacy_encodings(code))
            EXPECT_TRUE(encoding::can_convert_to_utf8(encoding)) << code << " " << encoding;
}

}  // namespace
}  // namespace encoding
