// A small, strict JSON reader used only by tests, as a reference independent of the engine's own
// scanner. It never recurses: nesting of any depth is handled with an explicit stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tranchette::tests {

/// The canonical compact form of the JSON text `text` (RFC 8259: any value at the top level,
/// whitespace around it allowed, no byte-order mark), or nullopt when `text` is not valid JSON.
///
/// The form has no whitespace; object members stay in input order, repeated names included;
/// numbers keep their exact input text; strings are decoded and written one way: only '"', '\'
/// and control characters below U+0020 are escaped ("\"", "\\", "\u00XX" in lower-case hex),
/// every other character is written as UTF-8, and an escaped surrogate that has no partner
/// stays an escape ("\udXXX", lower-case). Invalid UTF-8 (overlong forms, surrogates, code
/// points above U+10FFFF, truncated or stray bytes) makes the text invalid. Never crashes.
std::optional<std::string> canonical_json(std::string_view text);

/// `text` without a leading UTF-8 byte-order mark, when it has one.
std::string_view without_bom(std::string_view text);

/// One parsed JSON value. Containers own their children; the tree is built and destroyed
/// without recursion, so any depth is safe. Move-only, since a copy would have to recurse.
struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    /// number: its exact input text; string: its content in the canonical escaped form of
    /// canonical_json (without the quotes), which is the plain text for ordinary strings;
    /// boolean: "true" or "false"; null: "null".
    std::string text;
    /// Entries of an array.
    std::vector<JsonValue> elements;
    /// Members of an object, in input order, repeated names included (names in the same
    /// canonical escaped form as string values).
    std::vector<std::pair<std::string, JsonValue>> members;

    JsonValue() = default;
    JsonValue(JsonValue&&) noexcept = default;
    JsonValue& operator=(JsonValue&&) noexcept = default;
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;
    ~JsonValue();

    bool is_object() const { return kind == Kind::object; }
    bool is_array() const { return kind == Kind::array; }
    /// The value of the first member called `name`, or nullptr (also when not an object).
    const JsonValue* find(std::string_view name) const;
    /// How many members are called `name`.
    std::size_t count(std::string_view name) const;
    /// The names of the members in order (empty when not an object).
    std::vector<std::string> member_names() const;
};

/// The tree of the JSON text `text`, or nullopt under the same rules as canonical_json.
std::optional<JsonValue> parse_json(std::string_view text);

/// The canonical compact form of `value`, the same text canonical_json gives for its source.
std::string canonical(const JsonValue& value);

} // namespace tranchette::tests
