#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova {

// Builds a value from nlohmann's SAX events the way its own parser does, and refuses
// nesting deeper than MAX_JSON_DEPTH as the arrays and objects open. Counting depth here
// instead of in a parser callback keeps the parse as fast as a plain one: with a callback
// nlohmann copies every value it builds.
//
// With `kept_members` not empty and a top-level object, only the members of that object
// named there are built; the others are still read through (so a fault anywhere in the
// text fails the parse as before) but never stored.
class JsonValueBuilder {
  public:
    using Json = nlohmann::ordered_json;

    explicit JsonValueBuilder(Json& root, std::span<const std::string_view> kept_members = {})
        : root_(root), kept_members_(kept_members) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(std::move(value)); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }
    bool key(Json::string_t& name);

    // Throws the parser's own exception, as nlohmann's parse does.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

  private:
    template <class Value>
    bool put(Value&& value) {
        if (skipping()) return true;
        place(Json(std::forward<Value>(value)));
        return true;
    }
    Json* place(Json&& value);
    bool open(Json::value_t type);
    bool close();
    // Inside a member that is read through but not kept, or at its scalar value.
    bool skipping() {
        if (skipped_levels_ > 0) return true;
        if (!skip_next_value_) return false;
        skip_next_value_ = false;
        return true;
    }

    Json& root_;
    std::span<const std::string_view> kept_members_;
    std::vector<Json*> open_values_;  // the arrays and objects being built, innermost last
    Json* member_ = nullptr;          // where the next value of the innermost object goes
    int depth_ = 0;                   // arrays and objects open, built or not
    int skipped_levels_ = 0;          // of those, the ones inside a member not kept
    bool skip_next_value_ = false;
};

}  // namespace kestrova
