/*
 * Runs an HTTP server on the loopback address in a thread of its own, records each POST it
 * receives and answers through a responder that can be exchanged while it runs. The routes are set
 * first, then the port is bound, then the thread starts listening, so the address is known once
 * the constructor returns. Requests are handled on the server's threads while the test calls the
 * accessors, so the recorded requests, the responder and the language reply are guarded by one
 * mutex.
 */
#include "tests/support/fake_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace test_support {

FakeLibreTrad::FakeLibreTrad(int port, bool no_delay) : responder_(translate_with_prefix) {
    // Set this high so that the server does not end a connection after a few requests. Otherwise
    // the remote ports recorded below would change for a reason that has nothing to do with the
    // client.
    server_.set_keep_alive_max_count(1000000);
    server_.set_tcp_nodelay(no_delay);
    server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        // The responder is copied under the lock and called outside it. A slow one, such as
        // translate_after gives, would otherwise block requests(), respond_with() and the other
        // POSTs for its whole delay.
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is made, so a client that has its reply can count on
            // finding its request in requests().
            requests_.push_back({request.method, request.path, request.get_header_value("Content-Type"), request.body,
                                 request.remote_port});
            responder = responder_;
        }
        responder(request, response);
    });
    server_.Get("/languages", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        ++languages_requests_;
        response.status = languages_status_;
        response.set_content(languages_body_, "application/json");
    });
    // A failed bind_to_any_port returns a negative number and a failed bind_to_port leaves port_
    // at 0, so the one check below covers both.
    if (port == 0) {
        port_ = server_.bind_to_any_port("127.0.0.1");
    } else if (server_.bind_to_port("127.0.0.1", port)) {
        port_ = port;
    }
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits at most 200 times 5 ms, one second, for the server to report that it is running.
    for (int i = 0; i < 200 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FakeLibreTrad::~FakeLibreTrad() {
    // Makes listen_after_bind return. Without it the join would wait forever.
    server_.stop();
    thread_.join();
}

void FakeLibreTrad::respond_with(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void FakeLibreTrad::serve_languages(int status, std::string body) {
    std::lock_guard lock(mutex_);
    languages_status_ = status;
    languages_body_ = std::move(body);
}

int FakeLibreTrad::languages_requests() const {
    std::lock_guard lock(mutex_);
    return languages_requests_;
}

std::string FakeLibreTrad::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/translate"; }

// Returns a copy, because the server's threads may add to the list as soon as the lock is
// released.
std::vector<RecordedRequest> FakeLibreTrad::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeLibreTrad::translate_with_prefix(const httplib::Request& request, httplib::Response& response) {
    // Throws if the body is not JSON or has no string "q". For "Hello" the reply is
    // {"translatedText":"FR Hello"}.
    const auto q = nlohmann::json::parse(request.body).at("q").get<std::string>();
    response.set_content(nlohmann::json{{"translatedText", "FR " + q}}.dump(), "application/json");
}

FakeLibreTrad::Responder FakeLibreTrad::translate_after(std::chrono::milliseconds delay) {
    return [delay](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(delay);
        translate_with_prefix(request, response);
    };
}

FakeLibreTrad::Responder FakeLibreTrad::reply(int status, std::string body) {
    // The lambda owns the body and passes it on without moving it, so one responder can answer
    // many requests.
    return [status, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/json");
    };
}

}  // namespace test_support

namespace test_support {

void FakeLibreTrad::break_off(const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(200, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
        // Sends 22 of the 200 bytes announced, so the client is left with a length that does not
        // match and JSON that is cut short.
        sink.write("{\"translatedText\": \"Bonj", 22);
        return false;  // abandons the reply: the connection is closed
    });
}

// Binds to port 0, which lets the kernel choose, and reads the choice back with getsockname. The
// socket is closed before returning, so the port is not reserved and another process may take it.
int FakeLibreTrad::unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot find a free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace test_support
