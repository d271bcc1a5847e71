// The encoding guess: every language of the table, a film and a forced file in
// each of its legacy encodings, read back to the same UTF-8, or refused, never garbled.
#include "translation/encoding_choice.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <map>

#include "tests/support/files.hpp"
#include "translation/reading.hpp"

namespace translation {
namespace {

// The directory comes from the build as a macro. It may be absent at run time, and film_of then
// builds its films from the dialogue lines instead.
std::filesystem::path corpus() { return SRT_CORPUS_DIR; }

// `from` text in `to`, by iconv; "" when it cannot be done.
std::string iconv_text(const std::string& text, const std::string& from, const std::string& to) {
    // iconv_open takes the target encoding first and the source second, the reverse of this
    // function's own parameters. An encoding name that iconv doesn't know gives -1 here, and so
    // "".
    const iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    // Sized for the worst growth, since a one-byte character can become several bytes in UTF-8,
    // with 16 spare bytes for closing sequences. If room ran out, iconv would return -1 and the
    // whole result would be "", not a cut-off text.
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* at = out.data();
    std::size_t out_left = out.size();
    // The second call, with null input, writes whatever a stateful encoding needs to return to its
    // initial state, so it must follow the conversion and share its output pointer. Only -1 counts
    // as failure; a positive count of irreversible conversions passes.
    const bool ok = ::iconv(cd, &in, &in_left, &at, &out_left) != static_cast<std::size_t>(-1) &&
                    ::iconv(cd, nullptr, nullptr, &at, &out_left) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    if (!ok) return "";
    // iconv lowers out_left as it writes, so the difference is the number of bytes used. Without
    // this the text would end in a run of NULs.
    out.resize(out.size() - out_left);
    return out;
}

// HZ (RFC 1843), which iconv does not write: GB2312 pairs between ~{ and ~}, high bits cleared.
std::string to_hz(const std::string& utf8) {
    // iconv's GB2312 sets the high bit on both bytes of a Chinese character and leaves ASCII below
    // 0x80, which is how the loop tells them apart. A character outside GB2312 makes this "".
    const std::string gb = iconv_text(utf8, "UTF-8", "GB2312");
    if (gb.empty()) return "";
    std::string out;
    bool chinese = false;
    for (std::size_t i = 0; i < gb.size(); ++i) {
        const auto byte = static_cast<unsigned char>(gb[i]);
        // A marker is written only where the text changes between ASCII and Chinese; the
        // assignment inside the expression records the new state. For "a我b" the bytes 61 CE D2 62
        // become a~{NR~}b. A newline is below 0x80, so it closes a Chinese run before the line
        // ends.
        if ((byte >= 0x80) != chinese) out += (chinese = byte >= 0x80) ? "~{" : "~}";
        if (byte >= 0x80) {
            out += static_cast<char>(byte & 0x7F);
            // Takes the second byte of the pair here, so the loop always resumes on a lead byte or
            // on ASCII.
            out += static_cast<char>(gb[++i] & 0x7F);
        } else {
            // A tilde starts an escape in HZ, so a literal one is doubled.
            out += gb[i] == '~' ? std::string("~~") : std::string(1, gb[i]);
        }
    }
    // Text that ends in Chinese still needs its closing marker.
    return chinese ? out + "~}" : out;
}

// Returns "" when the text can't be written in the encoding, which the test takes as a reason to
// skip it.
std::string encode(const std::string& utf8, const std::string& encoding) {
    return encoding == "HZ" ? to_hz(utf8) : iconv_text(utf8, "UTF-8", encoding);
}

std::string cue(std::size_t n, const std::string& text) {
    // Cues start three seconds apart and last two and a half, so they never overlap. As s is a
    // multiple of 3, s % 60 is at most 57 and adding 2 can't pass 59: cue 19 runs from
    // 00:00:57,000 to 00:00:59,500. Another spacing would need a carry into the minutes.
    const std::size_t s = n * 3;
    char timing[64];
    std::snprintf(timing, sizeof timing, "%02zu:%02zu:%02zu,000 --> %02zu:%02zu:%02zu,500", s / 3600, s / 60 % 60,
                  s % 60, s / 3600, s / 60 % 60, s % 60 + 2);
    return std::to_string(n) + "\n" + timing + "\n" + text + "\n\n";
}

// Cues of the lines in turn: a forced file with three, a film with a thousand.
std::string cues_of(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    // Cue numbers start at 1 and the lines repeat in order, so five lines give a thousand cues by
    // appearing 200 times each. The list must not be empty, or the modulo divides by zero.
    for (std::size_t i = 0; i < count; ++i) text += cue(i + 1, lines[i % lines.size()]);
    return text;
}

std::string corpus_text(const std::string& file, const std::string& encoding) {
    std::string bytes = test_support::read_file(corpus() / file);
    // The byte order mark goes before any conversion, because a legacy encoding such as ISO-8859-1
    // has no character for it and the later encode would fail.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return encoding == "UTF-8" ? bytes : iconv_text(bytes, encoding, "UTF-8");
}

// English with typographic apostrophes and quotes, as word processors write it.
std::string typographic(std::string text) {
    std::string out;
    // Flips at each double quote and is not reset between lines: the first quote turns it false
    // and gives the opening mark, the second turns it true and gives the closing one.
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

struct LanguageCase {
    std::string code;
    // Needed in every case, as the forced file is always built from these.
    std::vector<std::string> lines;  // short dialogue, for the forced file and, without a corpus film, the film
    std::string film_file = "";      // in the corpus, or ""
    std::string film_encoding = "";  // the encoding the corpus file is in
};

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

std::string film_of(const LanguageCase& c) {
    // The check is on the corpus directory as a whole, not on the single film file.
    if (c.film_file.empty() || !std::filesystem::exists(corpus())) return cues_of(c.lines, 1000);
    const std::string text = corpus_text(c.film_file, c.film_encoding);
    return c.code == "en" ? typographic(text) : text;
}

// What became of one file: its text, or the refusal.
struct Outcome {
    bool refused = false;
    std::string text;
};

// Asks for the guess with "auto" and the language as a hint. Only InputError counts as a refusal,
// and its message takes the place of the text; any other exception leaves this function and fails
// the test.
Outcome read_auto(const std::string& bytes, const std::string& language) {
    try {
        return {false, decode_input(bytes, "auto", language).text};
    } catch (const InputError& e) {
        return {true, e.what()};
    }
}

TEST(EncodingChoice, EveryLanguageReadsBackInEachOfItsEncodings) {
    std::size_t tried = 0;
    for (const LanguageCase& c : languages()) {
        const std::vector<std::string> encodings = legacy_encodings(c.code);
        // An empty list would leave nothing to try for the language, so the test stops here.
        ASSERT_FALSE(encodings.empty()) << c.code;
        const std::map<std::string, std::string> texts = {{"film", film_of(c)}, {"forced", cues_of(c.lines, 3)}};
        for (const auto& [kind, text] : texts) {
            // Counts the encodings that could hold this text, so that skipping all of them fails
            // below instead of passing unnoticed.
            std::size_t encoded = 0;
            for (const std::string& encoding : encodings) {
                const std::string bytes = encode(text, encoding);
                if (bytes.empty()) continue;  // the text has letters this encoding lacks
                ++encoded;
                ++tried;
                const Outcome outcome = read_auto(bytes, c.code);
                EXPECT_FALSE(outcome.refused) << c.code << " " << kind << " " << encoding << ": " << outcome.text;
                if (!outcome.refused) {
                    // Comparing inside EXPECT_TRUE keeps a whole film out of the failure message,
                    // where EXPECT_EQ would print both texts.
                    EXPECT_TRUE(outcome.text == text) << c.code << " " << kind << " " << encoding << " garbled";
                }
            }
            EXPECT_GT(encoded, 0u) << c.code << " " << kind;
        }
    }
    // Guards against too many skips overall, for example when iconv lacks some encodings. Eighteen
    // languages with two texts each make 36, so passing 80 takes more than two encodings per text
    // on average.
    EXPECT_GT(tried, 80u);
}

}  // namespace
}  // namespace translation
