// A LibreTranslate 1.9 server on 127.0.0.1 for the tests and benches: the statuses,
// error texts and shapes of the real one, with its limits and API keys, where
// FakeLibreTrad accepts everything; and a record of what it was asked.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct LibreTranslateOptions {
    int char_limit = -1;   // code points in each text, -1 for none (--char-limit)
    int batch_limit = -1;  // items in a list q, -1 for none (--batch-limit)
    // Items in a list q past which the model fails (a 500), as a worker short of memory does; -1 for none.
    int failing_batch = -1;
    // Requests per minute over a moving window, -1 for none (--req-limit); a
    // batch costs max(1, items), recorded after the answer and only if it fits.
    int req_limit = -1;
    // none: keys are not read; keys_db (--api-keys): a key that is not one of
    // `valid_keys` is refused, no key is served; key_required: a key is needed too.
    enum class KeyMode { none, keys_db, key_required } key_mode = KeyMode::none;
    std::vector<std::string> valid_keys;
    std::string get_api_key_link;                                   // named in the answer to a request without a key
    std::vector<std::string> languages = {"en", "es", "fr", "de"};  // client codes (pt-BR, zh-Hans...)
    bool expose_settings = true;  // false: GET /frontend/settings is a 404, as on an older server
    // Simulated work, for benches: each request translated sleeps
    // request_cost + text_cost for each of its texts.
    std::chrono::milliseconds request_cost{0};
    std::chrono::microseconds text_cost{0};
    // The model: a text, its source and target code in, a translation out; the
    // server then trims it, as the real one does. Empty: fake_translation.
    std::function<std::string(const std::string& text, const std::string& source, const std::string& target)> translate;
};

// One POST /translate as the server took it.
struct TranslateRecord {
    std::vector<std::string> q;  // its texts (an item that is not a string as JSON)
    bool q_is_list = false;
    int status = 0;
    std::string error;  // the "error" of the answer, if any
};

class LibreTranslateServer {
public:
    explicit LibreTranslateServer(LibreTranslateOptions options = {});
    ~LibreTranslateServer();
    LibreTranslateServer(const LibreTranslateServer&) = delete;
    LibreTranslateServer& operator=(const LibreTranslateServer&) = delete;

    // Takes effect from the next request; the rate limiter keeps what it counted.
    void set_options(LibreTranslateOptions options);

    std::string url() const;  // http://127.0.0.1:PORT/translate
    int port() const { return port_; }

    std::vector<TranslateRecord> requests() const;
    std::size_t translate_requests() const;
    std::size_t refused() const;            // answered with a status of 400 or more
    std::size_t texts_translated() const;   // the items of the requests answered with 200
    std::size_t max_items() const;          // the most items in one request, refused or not
    std::size_t longest_text() const;       // code points of the longest text answered with 200
    std::size_t settings_requests() const;  // GETs of /frontend/settings, answered or not

    // Each line "[target] " + the line trimmed; a blank line stays empty.
    static std::string fake_translation(const std::string& text, const std::string& source, const std::string& target);

private:
    void translate(const httplib::Request& request, httplib::Response& response);
    void frontend_settings(httplib::Response& response);
    bool rate_allows(const LibreTranslateOptions& options, const std::string& bucket);
    void rate_record(const LibreTranslateOptions& options, const std::string& bucket, std::size_t cost);
    std::shared_ptr<const LibreTranslateOptions> options() const;

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::shared_ptr<const LibreTranslateOptions> options_;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> windows_;  // by client or key
    std::vector<TranslateRecord> requests_;
    std::size_t settings_requests_ = 0;
};

}  // namespace test_support
