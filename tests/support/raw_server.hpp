// A server on 127.0.0.1 that writes whatever bytes a test scripts: the replies
// that no HTTP library would send (endless, malformed, not HTTP at all).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class RawServer {
public:
    // One client's connection, for one request.
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stopping, std::chrono::steady_clock::time_point deadline)
            : fd_(fd), stopping_(stopping), deadline_(deadline) {}
        // Writes all of `bytes`; false once the client has gone, the server
        // stops, or the connection's time (30 s) is up: loops of a script end.
        bool send(std::string_view bytes);
        // The body of the request that was read.
        const std::string& request_body() const { return request_body_; }
        bool read_request();
        // The request was a GET (srt-inbox's one look at /languages, which gets a 404).
        bool is_get() const { return get_; }

    private:
        int fd_;
        const std::atomic<bool>& stopping_;
        std::chrono::steady_clock::time_point deadline_;
        std::string request_body_;
        bool get_ = false;
    };
    // Writes the reply to one request; the connection is closed after it.
    using Script = std::function<void(Connection&)>;

    // Answers like a LibreTrad server ({"translatedText": "FR " + q}) until told otherwise.
    RawServer();
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    void play(Script script);
    std::string url() const;  // http://127.0.0.1:PORT/translate

    // A whole HTTP/1.1 reply with this status, body and headers (lines ending in CR LF).
    static std::string http_reply(int status, std::string_view body, std::string_view headers = "");
    static void translate(Connection& connection);
    // Sends `bytes` as they are.
    static Script send(std::string bytes);
    // Sends `head`, then `chunk` again and again until the client goes, waiting `pause` between chunks.
    static Script endless(std::string head, std::string chunk,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(0));

private:
    void accept_loop();
    void serve(int fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    Script script_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace test_support
