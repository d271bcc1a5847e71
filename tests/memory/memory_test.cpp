// The translation memory on its own: what is a key, what is used, what goes.
#include "memory/memory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "tests/support/database.hpp"
#include "tests/support/files.hpp"

namespace memory {
namespace {

using Found = std::vector<std::optional<std::string>>;

using test_support::sql_value;

const server::ServiceSettings kService{"http://127.0.0.1:5000/translate", "en", {}};

TEST(Memory, KeepsAnswersUnderTheirWholeKey) {
    test_support::TempDir dir;
    const std::string path = dir / "state/srt-inbox/memory.sqlite";
    {
        memory::TranslationMemory memory(path);
        EXPECT_TRUE(memory.take_warnings().empty());
        memory.keep(kService, "fr", "Hello", "Bonjour");
        memory.keep(kService, "fr", "Bye", "Au revoir");
        memory.keep(kService, "fr", "Bye", "Salut");  // the latest answer wins
    }
    struct stat file {
    }, folder{};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat((dir / "state/srt-inbox").c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    memory::TranslationMemory memory(path);  // kept across processes: read back from the file
    EXPECT_EQ(memory.recall(kService, "fr", {"Hello", "Bye", "Other"}), (Found{"Bonjour", "Salut", std::nullopt}));
    // Any part of the key that differs is another text.
    server::ServiceSettings other_server = kService;
    other_server.url = "http://127.0.0.1:5001/translate";
    server::ServiceSettings other_source = kService;
    other_source.source_lang = "de";
    EXPECT_EQ(memory.recall(kService, "de", {"Hello"}), Found{std::nullopt});
    EXPECT_EQ(memory.recall(kService, "FR", {"Hello"}), Found{std::nullopt});
    EXPECT_EQ(memory.recall(other_server, "fr", {"Hello"}), Found{std::nullopt});
    EXPECT_EQ(memory.recall(other_source, "fr", {"Hello"}), Found{std::nullopt});
    EXPECT_EQ(memory.recall(kService, "fr", {"hello", "Hello "}), (Found{std::nullopt, std::nullopt}));
    // The layout is not part of the key: the same answer serves any line length.
    server::ServiceSettings laid_out = kService;
    laid_out.layout.max_line_length = 20;
    EXPECT_EQ(memory.recall(laid_out, "fr", {"Hello"}), Found{"Bonjour"});
    // But answers keep their tags with --keep_formatting only: each way has its own.
    server::ServiceSettings formatted = kService;
    formatted.layout.keep_formatting = true;
    memory.keep(formatted, "fr", "A <i>big</i> day", "Un <i>grand</i> jour");
    EXPECT_EQ(memory.recall(formatted, "fr", {"A <i>big</i> day", "Hello"}),
              (Found{"Un <i>grand</i> jour", std::nullopt}));
    EXPECT_EQ(memory.recall(kService, "fr", {"A <i>big</i> day"}), Found{std::nullopt});
    EXPECT_TRUE(memory.take_warnings().empty());
}

// What the reply's reading could never have given is not used: such a text is asked again.
TEST(Memory, AnswersThatNoReplyCouldGiveAreNotUsed) {
    test_support::TempDir dir;
    const std::string path = dir / "memory.sqlite";
    memory::TranslationMemory memory(path);
    memory.keep(kService, "fr", "a", "ok");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"b", "'made not UTF-8 below'"},
        {"c", "'00:00:01,000 --> 00:00:02,000'"},
        {"d", "'two' || char(10) || char(10) || 'blank'"},
        {"e", "''"},
        {"f", "'bell' || char(7)"},
        {"g", "'<i>tagged</i> by hand'"},  // never without --keep_formatting
    };
    for (const auto& [text, value] : rows)
        sql_value(path, "INSERT INTO translations VALUES ('" + kService.url + "', 'en', 'fr', 0, '" + text + "', " +
                            value + ", strftime('%s','now'))");
    sql_value(path, "UPDATE translations SET translation = CAST(X'6EFF' AS TEXT) WHERE text = 'b'");
    const Found found = memory.recall(kService, "fr", {"a", "b", "c", "d", "e", "f", "g"});
    EXPECT_EQ(found, (Found{"ok", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(Memory, EntriesUnusedForTheirTimeGoAtOpening) {
    test_support::TempDir dir;
    const std::string path = dir / "memory.sqlite";
    const auto days_ago = [](int days) { return std::to_string(std::time(nullptr) - days * 86400LL); };
    {
        memory::TranslationMemory memory(path);
        memory.keep(kService, "fr", "old", "vieux");
        memory.keep(kService, "fr", "used", "utilisé");
        memory.keep(kService, "fr", "recent", "récent");
        memory.keep(kService, "fr", "future", "futur");
    }
    const int kept = memory::TranslationMemory::kKeptDays;
    sql_value(path, "UPDATE translations SET last_used = " + days_ago(kept + 1) + " WHERE text IN ('old', 'used')");
    sql_value(path, "UPDATE translations SET last_used = " + days_ago(kept - 1) + " WHERE text = 'recent'");
    sql_value(path,
              "UPDATE translations SET last_used = " + days_ago(-30) + " WHERE text = 'future'");  // a clock wrong once
    {
        memory::TranslationMemory memory(path);  // the one opening that prunes comes later
        memory.take_warnings();
    }
    EXPECT_EQ(sql_value(path, "SELECT group_concat(text, ' ') FROM (SELECT text FROM translations ORDER BY text)"),
              "recent");
    // Found counts as used: an entry found today is kept for its full time again.
    sql_value(path, "UPDATE translations SET last_used = " + days_ago(kept - 1) + " WHERE text = 'recent'");
    {
        memory::TranslationMemory memory(path);
        EXPECT_EQ(memory.recall(kService, "fr", {"recent"}), Found{"récent"});
    }
    EXPECT_GE(std::stoll(sql_value(path, "SELECT last_used FROM translations")), std::time(nullptr) - 60);
}

TEST(Memory, AnotherDatabaseIsLeftAlone) {
    test_support::TempDir dir;
    const std::string path = dir / "places.sqlite";
    sql_value(path, "CREATE TABLE bookmarks (url TEXT)");
    memory::TranslationMemory memory(path);
    const std::vector<std::string> warnings = memory.take_warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("n'est pas une mémoire de srt-inbox"), std::string::npos) << warnings[0];
    memory.keep(kService, "fr", "Hello", "Bonjour");
    EXPECT_EQ(memory.recall(kService, "fr", {"Hello"}), Found{std::nullopt});
    EXPECT_EQ(sql_value(path, "SELECT count(*) FROM sqlite_master"), "1");
    EXPECT_TRUE(memory.take_warnings().empty());  // said once
}

// Removing the file is how a user starts afresh, even while the program runs.
TEST(Memory, ARemovedFileIsStartedAfresh) {
    test_support::TempDir dir;
    const std::string path = dir / "memory.sqlite";
    memory::TranslationMemory memory(path);
    memory.keep(kService, "fr", "Hello", "Bonjour");
    ASSERT_EQ(memory.recall(kService, "fr", {"Hello"}), Found{"Bonjour"});
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    EXPECT_EQ(memory.recall(kService, "fr", {"Hello"}), Found{std::nullopt});
    memory.keep(kService, "fr", "Hello", "Salut");
    EXPECT_EQ(sql_value(path, "SELECT translation FROM translations"), "Salut");
    EXPECT_TRUE(memory.take_warnings().empty());
}

// Another memory renamed over the file while in use (a backup put back): at the
// next answer, the journal beside it, still ours, is emptied rather than left to
// be played into it, and the new file is used from then on.
TEST(Memory, AFileRenamedOverTheMemoryIsNotWrittenInto) {
    test_support::TempDir dir;
    const std::string path = dir / "memory.sqlite";
    const std::string backup = dir / "backup.sqlite";
    {
        memory::TranslationMemory other(backup);
        other.keep(kService, "fr", "Old", "Vieux");
    }
    memory::TranslationMemory memory(path);
    memory.keep(kService, "fr", "Hello", "Bonjour");
    ASSERT_EQ(std::rename(backup.c_str(), path.c_str()), 0);
    memory.keep(kService, "fr", "Bye", "Au revoir");
    EXPECT_EQ(sql_value(path, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sql_value(path, "SELECT group_concat(text, ' ') FROM translations"), "Old");
    EXPECT_EQ(memory.recall(kService, "fr", {"Old", "Bye"}), (Found{"Vieux", std::nullopt}));
    memory.keep(kService, "fr", "Bye", "Au revoir");
    EXPECT_EQ(sql_value(path, "SELECT group_concat(text, ' ') FROM (SELECT text FROM translations ORDER BY text)"),
              "Bye Old");
    EXPECT_TRUE(memory.take_warnings().empty());
}

}  // namespace
}  // namespace memory
