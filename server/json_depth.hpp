// JSON from a server read with a bound on its nesting: the arrays and objects
// open are counted as the text streams past, and the reading stops at the first
// one past the bound, before any tree of it is built.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace server {

// A streaming reader that counts the arrays and objects open and stops past
// `limit` of them; a reader that keeps what it needs derives from it.
class DepthLimitedSax : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit DepthLimitedSax(int limit) : limit_(limit) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool key(string_t&) override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool too_deep() const { return too_deep_; }

protected:
    // Arrays and objects open around what comes next.
    int depth() const { return depth_; }
    // One more opened: false, and the reading stops, past the limit.
    bool enter() {
        if (++depth_ <= limit_) return true;
        too_deep_ = true;
        return false;
    }
    bool leave() {
        --depth_;
        return true;
    }

private:
    int limit_;
    int depth_ = 0;
    bool too_deep_ = false;
};

// The JSON text as a tree, or nothing when it is not JSON or nests more than
// `limit` arrays and objects.
std::optional<nlohmann::json> parse_within_depth(const std::string& body, int limit);

}  // namespace server
