// The real binary watching a real folder, against a fake server: the set-up of the end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "subtitles/srt_reader.hpp"
#include "tests/support/fake_server.hpp"
#include "tests/support/files.hpp"
#include "tests/support/program.hpp"

namespace e2e {

using namespace std::chrono_literals;
using test_support::exists;
using test_support::FakeLibreTrad;
using test_support::list_dir;
using test_support::read_file;
using test_support::write_file;

inline const std::string kTime = "00:00:01,000 --> 00:00:02,500";
inline const std::string kTime2 = "00:00:03,000 --> 00:00:04,000";
inline const std::string kTwoCues = "1\n" + kTime + "\nHello\n\n2\n" + kTime2 + "\nBye\n\n";
inline const std::string kSentinel = "1\n" + kTime + "\nSentinel\n\n";
inline const std::string kTwoCuesTranslated = "1\n" + kTime + "\nFR Hello\n\n2\n" + kTime2 + "\nFR Bye\n\n";

// How long a test waits for something that should happen at once.
constexpr auto kPatience = 10s;

class Inbox : public testing::Test {
protected:
    std::vector<std::string> arguments() const {
        std::vector<std::string> args = {"--watch_folder",      watch.path().string(),
                                         "--output_folder",     out.path().string(),
                                         "--libretrad_api_url", url.empty() ? server.url() : url,
                                         "--source_lang",       "en",
                                         "--target_lang",       "fr"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        return args;
    }

    void start() {
        // The files under way are remembered in a state folder of the test's own.
        test_support::Launch with_state = launch;
        if (std::none_of(with_state.environment.begin(), with_state.environment.end(),
                         [](const std::string& entry) { return entry.starts_with("XDG_STATE_HOME="); }))
            with_state.environment.push_back("XDG_STATE_HOME=" + state.path().string());
        program = std::make_unique<test_support::Program>(arguments(), with_state);
        ASSERT_TRUE(program->wait_until_watching()) << program->err();
    }

    std::string in(const std::string& name) const { return watch / name; }
    std::string output(const std::string& name) const { return out / name; }

    // Waits for the time report of `path` (the n-th such line).
    bool translated(const std::string& path, int count = 1) {
        return program->wait_for_stdout("Traduction de " + path + " en ", kPatience, count);
    }

    // The input goes as its job ends, about when its time report shows: waits for that.
    static bool removed(const std::string& path) {
        return eventually([&] { return !exists(path); });
    }

    // Waits up to `patience` for `condition`, looking every 5 ms.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::steady_clock::duration patience = kPatience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Links in a file that nobody writes, which the program takes once left
    // alone for its quiet time, and waits for its report: by then, every file
    // that came before it and has been as quiet was looked at and, if taken,
    // announced first (the quiet files of a moment go in name order: the
    // sentinel's name comes after the others').
    bool quiet_sentinel_translated(const std::string& name = "zz-sentinel.srt") {
        write_file(scratch / name, kSentinel);
        if (::link((scratch / name).c_str(), in(name).c_str()) != 0) return false;
        return translated(in(name));
    }

    // Drops `name`, expects its failure line holding `reason`, and checks that nothing was lost.
    void expect_failure(const std::string& name, const std::string& content, const std::string& reason) {
        write_file(in(name), content);
        ASSERT_TRUE(program->wait_for_stderr("Échec de la traduction de " + in(name) + " : ", kPatience))
            << program->out() << program->err();
        EXPECT_NE(program->err().find(reason), std::string::npos) << program->err();
        EXPECT_EQ(read_file(in(name)), content);
        EXPECT_EQ(program->out().find("Traduction de " + in(name)), std::string::npos);
    }
    // Drops `name` and expects it translated.
    void expect_translated(const std::string& name) {
        write_file(in(name), kTwoCues);
        ASSERT_TRUE(translated(in(name))) << program->out() << program->err();
        ASSERT_TRUE(removed(in(name)));
        EXPECT_EQ(read_file(output(name.substr(0, name.size() - 4) + "-fr.srt")), kTwoCuesTranslated);
    }

    test_support::TempDir watch;
    test_support::TempDir out;
    test_support::TempDir scratch;  // files made elsewhere first
    test_support::TempDir state;    // XDG_STATE_HOME
    FakeLibreTrad server;
    std::unique_ptr<test_support::Program> program;
    std::string url;                      // the server's unless set
    std::vector<std::string> extra_args;  // after the five options
    test_support::Launch launch;          // how start() runs the binary
};

}  // namespace e2e
