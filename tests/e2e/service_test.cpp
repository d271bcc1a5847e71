// Beside a media library: the files waiting at start (--existing), several
// languages, media-server names, and a retry by touching a file that failed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "tests/e2e/inbox.hpp"

namespace e2e {
namespace {

using test_support::run_to_end;

// Sets the file's modification time `age` before now.
void make_old(const std::string& path, std::chrono::seconds age) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {now, {now.tv_sec - age.count(), now.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Only the file's times change: the change a `touch -c` makes, with no open at all.
void touch_times(const std::string& path) { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0) << path; }

// Opened for writing and closed, nothing written: the other half of what `touch` does.
void open_for_writing(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
}

// Translates into the target: "<TARGET> text" ("DE Hello").
void translate_by_target(const httplib::Request& request, httplib::Response& response) {
    const auto body = nlohmann::json::parse(request.body);
    std::string target = body.at("target").get<std::string>();
    for (char& c : target) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    response.set_content(nlohmann::json{{"translatedText", target + " " + body.at("q").get<std::string>()}}.dump(),
                         "application/json");
}

std::string two_cues_into(const std::string& prefix) {
    return "1\n" + kTime + "\n" + prefix + " Hello\n\n2\n" + kTime2 + "\n" + prefix + " Bye\n\n";
}

// The names announced on standard output, in their order.
std::vector<std::string> announced(const std::string& out) {
    std::vector<std::string> names;
    const std::string marker = "Nouveau srt détecté: ";
    for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        const std::string path = out.substr(start, out.find('\n', start) - start);
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

TEST_F(Inbox, ExistingFilesAreTakenOldestFirstAndARecentOneOnceQuiet) {
    // Modified 5, 3 and 4 minutes ago: the name order is not the age order.
    for (const auto& [name, minutes] :
         std::vector<std::pair<std::string, int>>{{"a.srt", 5}, {"b.srt", 3}, {"c.srt", 4}}) {
        write_file(in(name), kTwoCues);
        make_old(in(name), std::chrono::minutes(minutes));
    }
    write_file(in("notes.txt"), "not a subtitle");
    write_file(in("recent.srt"), kTwoCues);  // just written: it may not be complete yet
    extra_args = {"--existing"};
    launch.quiet_time = std::nullopt;  // longer than the start takes, however slow the machine
    const auto started = std::chrono::steady_clock::now();
    start();
    ASSERT_TRUE(translated(in("recent.srt"))) << program->out() << program->err();
    // Two seconds of quiet, counted from the start's scan, which came after `started`.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1900ms);

    write_file(in("new.srt"), kTwoCues);  // watching goes on
    ASSERT_TRUE(translated(in("new.srt"))) << program->out() << program->err();
    EXPECT_EQ(announced(program->out()),
              (std::vector<std::string>{"a.srt", "c.srt", "b.srt", "recent.srt", "new.srt"}));
    for (const std::string stem : {"a", "b", "c", "recent", "new"}) {
        EXPECT_TRUE(removed(in(stem + ".srt"))) << stem;
        EXPECT_EQ(read_file(output(stem + "-fr.srt")), kTwoCuesTranslated) << stem;
    }
    EXPECT_EQ(read_file(in("notes.txt")), "not a subtitle");
    EXPECT_EQ(program->err(), "");  // no count of waiting files: they were taken
}

// The system ends the program (an OOM killer) during a file's job, and the service
// starts it again with --existing: that file comes after the others, and after a
// second end it is set aside, so that it never blocks the folder.
TEST_F(Inbox, AFileThatTheProgramEndsOnComesLastAndIsSetAsideAfterTwoEnds) {
    const std::string heavy = "1\n" + kTime + "\nHeavy\n\n";
    auto release = std::make_shared<std::atomic<bool>>(false);
    server.respond_with([release](const httplib::Request& request, httplib::Response& response) {
        if (request.body.find("Heavy") != std::string::npos)
            for (int i = 0; i < 4000 && !release->load(); ++i) std::this_thread::sleep_for(5ms);
        FakeLibreTrad::translate_with_prefix(request, response);
    });
    const auto heavy_requests = [&] {
        const auto requests = server.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.body.find("Heavy") != std::string::npos; });
    };
    const auto end_by_the_system = [&](long requests_before) {
        ASSERT_TRUE(eventually([&] { return heavy_requests() > requests_before; })) << program->err();
        program->send(SIGKILL);
        ASSERT_EQ(program->wait_exit(kPatience), -SIGKILL);
    };
    write_file(in("heavy.srt"), heavy);
    make_old(in("heavy.srt"), std::chrono::minutes(5));  // the oldest: first, as long as nothing is known of it
    extra_args = {"--existing"};
    start();
    end_by_the_system(0);

    write_file(in("other.srt"), kTwoCues);
    make_old(in("other.srt"), std::chrono::minutes(3));
    start();
    ASSERT_TRUE(translated(in("other.srt"))) << program->out() << program->err();
    EXPECT_NE(
        program->err().find("srt-inbox : le programme s'est arrêté brutalement pendant la traduction de " +
                            in("heavy.srt") + " (manque de mémoire ?) : ce fichier sera traduit après les autres."),
        std::string::npos)
        << program->err();
    end_by_the_system(1);
    EXPECT_EQ(announced(program->out()), (std::vector<std::string>{"other.srt", "heavy.srt"}));

    write_file(in("third.srt"), kTwoCues);
    make_old(in("third.srt"), std::chrono::minutes(1));
    start();
    ASSERT_TRUE(translated(in("third.srt"))) << program->out() << program->err();
    ASSERT_TRUE(program->wait_notices_read());
    EXPECT_NE(program->err().find(in("heavy.srt") +
                                  " (2 fois de suite, manque de mémoire ?) : il est mis de côté "
                                  "sous le nom " +
                                  in("heavy.srt.arrêts") + " ; renommez-le en heavy.srt pour le faire traduire"),
              std::string::npos)
        << program->err();
    EXPECT_EQ(announced(program->out()), (std::vector<std::string>{"third.srt"}));
    EXPECT_FALSE(exists(in("heavy.srt")));
    EXPECT_EQ(read_file(in("heavy.srt.arrêts")), heavy);
    EXPECT_EQ(heavy_requests(), 2);
    release->store(true);
}

TEST_F(Inbox, WithoutTheOptionTheFilesWaitingAtStartAreCountedAndLeftAloneUntilTouched) {
    for (const std::string name : {"a.srt", "b.srt"}) {
        write_file(in(name), kTwoCues);
        make_old(in(name), std::chrono::minutes(1));
    }
    write_file(in("notes.txt"), "");
    std::filesystem::create_directory(in("folder.srt"));
    start();
    ASSERT_TRUE(program->wait_for_stderr("srt-inbox : ", kPatience));
    EXPECT_EQ(
        program->err(),
        "srt-inbox : 2 fichiers .srt attendent déjà dans " + watch.path().string() +
            " et ne seront pas traduits, sauf après un « touch » ; l'option --existing les traduit au démarrage.\n");

    write_file(in("new.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("new.srt"))) << program->out() << program->err();
    EXPECT_EQ(announced(program->out()), std::vector<std::string>{"new.srt"});
    EXPECT_EQ(read_file(in("a.srt")), kTwoCues);
    EXPECT_EQ(read_file(in("b.srt")), kTwoCues);

    // A touch takes a file that waited at start, as it takes a failed one again.
    touch_times(in("a.srt"));
    ASSERT_TRUE(translated(in("a.srt"))) << program->out() << program->err();
    EXPECT_EQ(announced(program->out()), (std::vector<std::string>{"new.srt", "a.srt"}));
    EXPECT_EQ(read_file(in("b.srt")), kTwoCues);

    // One file: the line speaks of it alone.
    program->interrupt();
    ASSERT_EQ(program->wait_exit(kPatience), 0);
    std::filesystem::remove(in("b.srt"));
    write_file(in("c.srt"), kTwoCues);
    make_old(in("c.srt"), std::chrono::minutes(1));
    start();
    ASSERT_TRUE(program->wait_for_stderr("srt-inbox : ", kPatience));
    EXPECT_EQ(program->err(),
              "srt-inbox : 1 fichier .srt attend déjà dans " + watch.path().string() +
                  " et ne sera pas traduit, sauf après un « touch » ; l'option --existing le traduit au démarrage.\n");
}

TEST_F(Inbox, EachLanguageHasItsOutputAndTheFileOneReport) {
    server.respond_with(translate_by_target);
    extra_args = {"--target_lang", "fr,pt-BR"};  // the last one given wins
    start();
    write_file(in("a.srt"), kTwoCues);
    ASSERT_TRUE(translated(in("a.srt"))) << program->out() << program->err();
    ASSERT_TRUE(removed(in("a.srt")));
    EXPECT_EQ(read_file(output("a-fr.srt")), two_cues_into("FR"));
    EXPECT_EQ(read_file(output("a-pt-BR.srt")), two_cues_into("PT-BR"));
    EXPECT_EQ(list_dir(out.path().string()), (std::set<std::string>{"a-fr.srt", "a-pt-BR.srt"}));
    const auto out_lines = program->out_lines();
    EXPECT_EQ(out_lines.size(), 2u) << program->out();  // announced, then one time report
    EXPECT_EQ(program->err(), "");
    std::multiset<std::string> targets;
    for (const auto& request : server.requests()) targets.insert(nlohmann::json::parse(request.body).at("target"));
    EXPECT_EQ(targets, (std::multiset<std::string>{"fr", "fr", "pt-BR", "pt-BR"}));
}

// "de" fails: its line names it, the other outputs stay, the input is kept;
// touched once the server is mended, the file is translated whole.
TEST_F(Inbox, ALanguageThatFailsIsNamedAndTheOthersAreWritten) {
    server.respond_with([](const httplib::Request& request, httplib::Response& response) {
        if (nlohmann::json::parse(request.body).at("target") == "de")
            return FakeLibreTrad::reply(400, R"({"error":"de is not supported"})")(request, response);
        translate_by_target(request, response);
    });
    extra_args = {"--target_lang", "fr,de,es"};
    start();
    write_file(in("a.srt"), kTwoCues);
    ASSERT_TRUE(program->wait_for_stderr("Traduction incomplète", kPatience)) << program->err();
    const std::string err = program->err();
    const std::string failure = "Échec de la traduction de " + in("a.srt") + " : langue « de » : ";
    EXPECT_TRUE(err.starts_with(failure)) << err;
    EXPECT_NE(err.find("de is not supported"), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("\nTraduction incomplète de " + in("a.srt") + " : " + output("a-fr.srt") + " et " +
                              output("a-es.srt") +
                              " sont écrits, mais l'original est conservé ; un « touch » du fichier le fait traduire "
                              "de nouveau.\n"))
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_EQ(read_file(output("a-fr.srt")), two_cues_into("FR"));
    EXPECT_EQ(read_file(output("a-es.srt")), two_cues_into("ES"));
    EXPECT_EQ(read_file(in("a.srt")), kTwoCues);
    EXPECT_EQ(program->out().find("Traduction de "), std::string::npos) << program->out();

    server.respond_with(translate_by_target);
    touch_times(in("a.srt"));
    ASSERT_TRUE(translated(in("a.srt"))) << program->out() << program->err();
    ASSERT_TRUE(removed(in("a.srt")));
    EXPECT_EQ(read_file(output("a-de.srt")), two_cues_into("DE"));
    EXPECT_EQ(list_dir(out.path().string()), (std::set<std::string>{"a-fr.srt", "a-de.srt", "a-es.srt"}));
}

TEST_F(Inbox, OutputsAreNamedAfterThePattern) {
    extra_args = {"--name_pattern", "{name}.{lang}.srt"};
    start();
    write_file(in("Film (2024).en.srt"), kTwoCues);
    write_file(in("{lang}.srt"), kTwoCues);  // a placeholder in a file's name stays as it is
    ASSERT_TRUE(translated(in("Film (2024).en.srt"))) << program->out() << program->err();
    ASSERT_TRUE(translated(in("{lang}.srt"))) << program->out() << program->err();
    EXPECT_EQ(list_dir(out.path().string()), (std::set<std::string>{"Film (2024).en.fr.srt", "{lang}.fr.srt"}));
    EXPECT_EQ(read_file(output("Film (2024).en.fr.srt")), kTwoCuesTranslated);

    // A pattern that makes a name too long for the file system fails the file before any request.
    program->interrupt();
    ASSERT_EQ(program->wait_exit(kPatience), 0);
    extra_args = {"--name_pattern", std::string(253, 'x') + "{name}{lang}"};
    start();
    const std::size_t requests = server.requests().size();
    write_file(in("b.srt"), kTwoCues);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("b.srt"), kPatience))
        << program->out() << program->err();
    EXPECT_NE(program->err().find("le nom du fichier fait 256 octets"), std::string::npos) << program->err();
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(exists(in("b.srt")));
}

// Release names as they come from the usual sources: the language of the source
// and the flags at the end of the name are replaced by the target and kept.
TEST_F(Inbox, TitleAndFlagsGiveNamesThatMediaServersReadAsTheTarget) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Film.en.forced.srt", "Film.fr.forced.srt"},
        {"Movie (2019).en.srt", "Movie (2019).fr.srt"},
        {"Show.S01E02.eng.sdh.srt", "Show.S01E02.fr.sdh.srt"},
        {"Show.S01E03.English.SDH.Forced.srt", "Show.S01E03.fr.SDH.Forced.srt"},
        {"Other.forced.en.srt", "Other.fr.forced.srt"},
        {"The.Enforcer.1976.EN.default.hi.srt", "The.Enforcer.1976.fr.default.hi.srt"},
        {"Heist.cc.srt", "Heist.fr.cc.srt"},
        {"Plain.2019.srt", "Plain.2019.fr.srt"},
        {"Friends.de.srt", "Friends.de.fr.srt"},            // not the source language: part of the title
        {"Cut.en.extended.srt", "Cut.en.extended.fr.srt"},  // a token of neither kind ends the search
        {"en.srt", "en.fr.srt"},                            // the first token stays
        {"forced.sdh.srt", "forced.fr.sdh.srt"},
    };
    extra_args = {"--name_pattern", "{title}.{lang}{flags}.srt"};
    start();
    std::set<std::string> expected;
    for (const auto& [input, output_name] : names) {
        write_file(in(input), kTwoCues);
        expected.insert(output_name);
    }
    for (const auto& [input, output_name] : names)
        ASSERT_TRUE(translated(in(input))) << program->out() << program->err();
    EXPECT_EQ(list_dir(out.path().string()), expected);
    EXPECT_EQ(read_file(output("Film.fr.forced.srt")), kTwoCuesTranslated);
}

TEST_F(Inbox, PatternsAndLanguageListsThatCannotWorkAreRefusedAtStart) {
    for (const auto& [option, value] :
         std::vector<std::pair<std::string, std::string>>{{"--name_pattern", ""},
                                                          {"--name_pattern", "{name}.srt"},
                                                          {"--name_pattern", "{lang}.srt"},
                                                          {"--name_pattern", "sub/{name}-{lang}.srt"},
                                                          {"--target_lang", "fr,,de"},
                                                          {"--target_lang", "fr,de,fr"}}) {
        SCOPED_TRACE(option + " " + value);
        std::vector<std::string> args = arguments();
        args.insert(args.end(), {option, value});
        const auto result = run_to_end(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("Usage : srt-inbox"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(option + " attend"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// A file that failed is taken again when its times change (touch, even
// without opening it) or when it is opened for writing and closed; so is one
// that was there before watching began.
TEST_F(Inbox, AFileThatFailedIsTakenAgainWhenTouched) {
    write_file(in("old.srt"), kTwoCues);
    make_old(in("old.srt"), std::chrono::minutes(1));
    server.respond_with(FakeLibreTrad::reply(503, R"({"error":"busy"})"));
    start();
    write_file(in("a.srt"), kTwoCues);
    write_file(in("b.srt"), kTwoCues);
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("b.srt"), kPatience)) << program->err();
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("a.srt"), kPatience)) << program->err();

    server.respond_with(FakeLibreTrad::translate_with_prefix);
    touch_times(in("old.srt"));
    open_for_writing(in("old.srt"));
    touch_times(in("a.srt"));
    open_for_writing(in("b.srt"));
    ASSERT_TRUE(translated(in("b.srt"))) << program->out() << program->err();
    ASSERT_TRUE(translated(in("a.srt"))) << program->out() << program->err();
    EXPECT_EQ(read_file(output("a-fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(read_file(output("b-fr.srt")), kTwoCuesTranslated);
    EXPECT_TRUE(removed(in("a.srt")));
    EXPECT_TRUE(removed(in("b.srt")));
    ASSERT_TRUE(translated(in("old.srt"))) << program->out() << program->err();
    EXPECT_EQ(read_file(output("old-fr.srt")), kTwoCuesTranslated);
    EXPECT_TRUE(removed(in("old.srt")));
}

// A file taken at start by --existing that fails is retried like any other.
TEST_F(Inbox, AnExistingFileThatFailedIsTakenAgainWhenTouched) {
    write_file(in("old.srt"), kTwoCues);
    make_old(in("old.srt"), std::chrono::minutes(1));
    server.respond_with(FakeLibreTrad::reply(503, R"({"error":"busy"})"));
    extra_args = {"--existing"};
    start();
    ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in("old.srt"), kPatience)) << program->err();
    server.respond_with(FakeLibreTrad::translate_with_prefix);
    touch_times(in("old.srt"));
    ASSERT_TRUE(translated(in("old.srt"))) << program->out() << program->err();
    EXPECT_TRUE(removed(in("old.srt")));
    EXPECT_EQ(read_file(output("old-fr.srt")), kTwoCuesTranslated);
    EXPECT_EQ(announced(program->out()), (std::vector<std::string>{"old.srt", "old.srt"}));
}

}  // namespace
}  // namespace e2e
