/*
 * Serves scripted replies over plain loopback sockets, one HTTP request to a connection. The
 * accepting thread gives a connection its own thread, which reads the request, answers a GET with
 * 404 and hands anything else to a copy of the current script, then closes the socket. Waits on a
 * socket go through ready(), which polls in short slices so that the stop flag and the deadline
 * are noticed. The mutex covers the script, which a test may replace while connections are being
 * served.
 */
#include "tests/support/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;
// One budget for reading the request and sending the whole reply, fixed when serve() starts and
// not renewed by progress.
constexpr auto kConnectionTime = std::chrono::seconds(30);
constexpr int kPollMs = 50;

// Waits for `events` on `fd`, a little at a time so that a stop is seen.
bool ready(int fd, short events, const std::atomic<bool>& stopping, Clock::time_point deadline) {
    while (!stopping && Clock::now() < deadline) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, kPollMs);
        // A hang-up alone counts as ready: the send or recv that follows then reports it. After a
        // timeout or an interrupted poll, n is 0 or -1 and the loop tries again.
        if (n > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0 || (p.revents & POLLIN) != 0;
    }
    return false;
}

}  // namespace

bool RawServer::Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (!ready(fd_, POLLOUT, stopping_, deadline_)) return false;
        // A client that has gone makes this return an error; without MSG_NOSIGNAL, SIGPIPE would
        // end the whole test process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawServer::Connection::read_request() {
    std::string data;
    std::size_t body_start = std::string::npos;
    std::size_t length = 0;
    char buffer[4096];
    while (body_start == std::string::npos || data.size() < body_start + length) {
        if (data.size() > (1 << 20) || !ready(fd_, POLLIN, stopping_, deadline_)) return false;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
        if (body_start == std::string::npos && (body_start = data.find("\r\n\r\n")) != std::string::npos) {
            body_start += 4;
            const std::size_t field = data.find("Content-Length: ");
            // The 16 skips "Content-Length: " and stoul stops at the CR. A match beyond the
            // headers is ignored, and without the field length stays 0, so the request ends at the
            // blank line.
            if (field != std::string::npos && field < body_start) length = std::stoul(data.substr(field + 16));
        }
    }
    request_body_ = data.substr(body_start, length);
    get_ = data.starts_with("GET ");
    return true;
}

RawServer::RawServer() : script_(translate) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("raw server: cannot listen on 127.0.0.1");
    // Binding to port 0 let the kernel pick a free port; getsockname has just put it in address.
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

RawServer::~RawServer() {
    stopping_ = true;
    // The accepting thread goes first: it is the one that adds to connections_, so the loop below
    // runs over a list that no longer grows.
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
}

void RawServer::accept_loop() {
    while (ready(listener_, POLLIN, stopping_, Clock::time_point::max())) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void RawServer::serve(int fd) {
    Connection connection(fd, stopping_, Clock::now() + kConnectionTime);
    const bool read = connection.read_request();
    if (read && connection.is_get()) {
        connection.send(http_reply(404, R"({"error":"Not Found"})"));  // no list of languages here
    } else if (read) {
        Script script;
        {
            std::lock_guard lock(mutex_);
            // Copied so that the script runs without the lock: an endless one would otherwise
            // block play() and the accepting thread.
            script = script_;
        }
        script(connection);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void RawServer::play(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::string RawServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/translate"; }

std::string RawServer::http_reply(int status, std::string_view body, std::string_view headers) {
    return "HTTP/1.1 " + std::to_string(status) +
           " Whatever\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

void RawServer::translate(Connection& connection) {
    const auto q = nlohmann::json::parse(connection.request_body()).at("q").get<std::string>();
    connection.send(http_reply(200, nlohmann::json{{"translatedText", "FR " + q}}.dump()));
}

RawServer::Script RawServer::send(std::string bytes) {
    return [bytes = std::move(bytes)](Connection& connection) { connection.send(bytes); };
}

RawServer::Script RawServer::endless(std::string head, std::string chunk, std::chrono::milliseconds pause) {
    return [head = std::move(head), chunk = std::move(chunk), pause](Connection& connection) {
        if (!connection.send(head)) return;
        while (connection.send(chunk)) std::this_thread::sleep_for(pause);
    };
}

}  // namespace test_support
