// A stand-in for a LibreTrad server on 127.0.0.1, for the tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string content_type;
    std::string body;
    int remote_port = 0;  // tells the connections apart
};

class FakeLibreTrad {
public:
    using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Answers {"translatedText": "FR " + q} with status 200 until told otherwise.
    // Listens on `port` of 127.0.0.1, or on any free one. Like many small servers,
    // it writes a reply's headers and body apart, and lets the kernel hold the
    // body back (Nagle) unless `no_delay`.
    explicit FakeLibreTrad(int port = 0, bool no_delay = false);
    ~FakeLibreTrad();
    FakeLibreTrad(const FakeLibreTrad&) = delete;
    FakeLibreTrad& operator=(const FakeLibreTrad&) = delete;

    void respond_with(Responder responder);
    // Answers GET /languages with `status` and `body` from now on; until then
    // with 404, as a server without the list does.
    void serve_languages(int status, std::string body);
    int languages_requests() const;  // GETs of /languages so far
    std::string url() const;         // http://127.0.0.1:PORT/translate
    int port() const { return port_; }
    std::vector<RecordedRequest> requests() const;

    static void translate_with_prefix(const httplib::Request& request, httplib::Response& response);
    // Translates like the default, after `delay`.
    static Responder translate_after(std::chrono::milliseconds delay);
    // Answers `status` with `body` as JSON.
    static Responder reply(int status, std::string body);
    // Announces a body of 200 bytes, sends a few, and closes the connection.
    static void break_off(const httplib::Request& request, httplib::Response& response);
    // A port of 127.0.0.1 that nothing listens on (free when asked).
    static int unused_port();

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    Responder responder_;
    std::vector<RecordedRequest> requests_;
    int languages_status_ = 404;
    std::string languages_body_ = R"({"error":"Not Found"})";
    int languages_requests_ = 0;
};

}  // namespace test_support
