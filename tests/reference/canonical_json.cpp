/*
 * Checks JSON text strictly and rewrites it in one fixed spelling, so texts that differ only in
 * whitespace or string escapes give equal output. Reader walks the text once and reports values to
 * TreeBuilder, which hangs them into a JsonValue tree; a failed read drops the tree. Strings reach
 * their final escaped form during reading, and numbers and literals are copied, so canonical only
 * joins stored texts with brackets, commas and colons. Reading, writing and destroying a tree each
 * keep their pending work in a vector, so nesting depth costs heap memory and not call stack.
 */
#include "tests/reference/canonical_json.h"

#include <cstdint>

namespace tranchette::tests {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_u_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hex_digits[(unit >> shift) & 0xF];
    }
}

// Appends one decoded code point in the canonical escaped form.
void append_code_point(std::string& out, std::uint32_t cp) {
    // The quote and backslash must be tested first: both lie below 0x80 and would otherwise be
    // written bare, ending or corrupting the string.
    if (cp == '"') {
        out += "\\\"";
    } else if (cp == '\\') {
        out += "\\\\";
    } else if (cp < 0x20) {
        append_u_escape(out, cp);
    } else if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two bytes carry 5 + 6 bits: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Surrogates fall in this range too, but read_string sends unpaired ones to
        // append_u_escape, so none is encoded here.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Builds a JsonValue tree from the reader's events; `open` holds the containers not yet closed.
// A pointer to an open container stays valid: its parent's vector only grows after it closes.
struct TreeBuilder {
    JsonValue root;
    std::vector<JsonValue*> open;
    // Holds a member's name from name() until place() moves it into the member. That happens as
    // the value begins, so a nested object can reuse the field for its own names.
    std::string pending_name;

    // Makes room for the next value: the root when nothing is open, else a new last entry of the
    // innermost container. The returned slot may move once that container grows again, so only
    // begin() keeps its address, and only while the container is open.
    JsonValue& place(JsonValue::Kind kind) {
        JsonValue* slot = &root;
        if (!open.empty()) {
            JsonValue* parent = open.back();
            if (parent->kind == JsonValue::Kind::array) {
                slot = &parent->elements.emplace_back();
            } else {
                slot = &parent->members.emplace_back(std::move(pending_name), JsonValue{}).second;
            }
        }
        slot->kind = kind;
        return *slot;
    }
    void begin(JsonValue::Kind kind) { open.push_back(&place(kind)); }
    // From here on the parent may grow and move the closed container, which is why its pointer has
    // to go first.
    void end() { open.pop_back(); }
    void name(std::string text) { pending_name = std::move(text); }
    void scalar(JsonValue::Kind kind, std::string text) { place(kind).text = std::move(text); }
};

// The reader: one pass over the text, containers kept on an explicit stack.
class Reader {
public:
    Reader(std::string_view text, TreeBuilder& sink) : s_(text), sink_(sink) {}

    // Each turn of the outer loop reads the start of one value. A non-empty container goes
    // straight back for its first entry; a finished value enters the inner loop, which closes
    // containers until a ',' asks for another value or the text ends. For "[[1],2]", the 1
    // completes, the inner ']' closes, and the ',' leads on to 2. A false result can leave a
    // half-built tree in the sink.
    bool read_document() {
        std::vector<char> stack; // '{' or '[' for each open container
        for (;;) {
            // A value starts here.
            skip_whitespace();
            if (at_end()) {
                return false;
            }
            const char c = s_[i_];
            if (c == '{' || c == '[') {
                const bool object = c == '{';
                ++i_;
                sink_.begin(object ? JsonValue::Kind::object : JsonValue::Kind::array);
                skip_whitespace();
                // Empty containers are closed only here. After a ',' a value or name is required,
                // so "[1,]" and "{\"a\":1,}" are both refused. An empty container never enters
                // `stack`, though the sink sees it open and close.
                if (!at_end() && s_[i_] == (object ? '}' : ']')) {
                    ++i_;
                    sink_.end();
                } else {
                    stack.push_back(c);
                    // The name has to reach the sink before its value starts, because place() uses
                    // it up.
                    if (object && !read_member_name()) {
                        return false;
                    }
                    continue; // the first entry's value
                }
            } else if (c == '"') {
                std::string text;
                if (!read_string(text)) {
                    return false;
                }
                sink_.scalar(JsonValue::Kind::string, std::move(text));
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!read_number()) {
                    return false;
                }
            } else if (!read_literal()) {
                return false;
            }

            // A value is complete: close every container that ends here, then go on with the
            // next entry, or finish.
            for (;;) {
                skip_whitespace();
                if (stack.empty()) {
                    // The top-level value is complete and trailing whitespace is gone, so any
                    // character left, as in "1 2", makes the text invalid.
                    return at_end();
                }
                if (at_end()) {
                    return false;
                }
                const bool object = stack.back() == '{';
                if (s_[i_] == ',') {
                    ++i_;
                    if (object && !read_member_name()) {
                        return false;
                    }
                    // Leaves only the closing loop; the outer loop then reads the value after the
                    // ','.
                    break;
                }
                if (s_[i_] != (object ? '}' : ']')) {
                    return false;
                }
                ++i_;
                stack.pop_back();
                sink_.end();
            }
        }
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    // Plain char may be signed, and then bytes from 0x80 up would compare as negative.
    unsigned char byte_at(std::size_t k) const { return static_cast<unsigned char>(s_[k]); }

    void skip_whitespace() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
            ++i_;
        }
    }

    // A member name, the ':' after it and the whitespace after that.
    bool read_member_name() {
        skip_whitespace();
        std::string name;
        if (at_end() || s_[i_] != '"' || !read_string(name)) {
            return false;
        }
        sink_.name(std::move(name));
        skip_whitespace();
        if (at_end() || s_[i_] != ':') {
            return false;
        }
        // Whitespace after the ':' is skipped by read_document when it looks for the value.
        ++i_;
        return true;
    }

    // Reads at a given place without moving i_, so read_string can look ahead at a second escape
    // and leave it unread. On failure `unit` may hold a partial number.
    bool read_hex4(std::size_t at, std::uint32_t& unit) const {
        if (at + 4 > s_.size()) {
            return false;
        }
        unit = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            const char h = s_[k];
            std::uint32_t digit = 0;
            if (h >= '0' && h <= '9') {
                digit = static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                digit = static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                digit = static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                return false;
            }
            unit = unit * 16 + digit;
        }
        return true;
    }

    // Length of the valid UTF-8 sequence starting at i_ (a byte of 0x80 or more), or 0.
    std::size_t utf8_sequence_length() const {
        const unsigned char lead = byte_at(i_);
        std::size_t length = 0;
        unsigned char low = 0x80; // allowed range of the second byte
        unsigned char high = 0xBF;
        // C0 and C1 could only start overlong two-byte forms, so they end in the last branch with
        // stray continuation bytes and F5 to FF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0; // no overlong forms
            } else if (lead == 0xED) {
                high = 0x9F; // no surrogates
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F; // nothing above U+10FFFF
            }
        } else {
            return 0;
        }
        // This must come before the bytes after the lead are read, since a sequence may be cut off
        // by the end of the text.
        if (i_ + length > s_.size()) {
            return 0;
        }
        // One range test covers both the continuation-byte rule and the special leads: E0 80 80
        // fails because 80 is below A0.
        if (byte_at(i_ + 1) < low || byte_at(i_ + 1) > high) {
            return 0;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((byte_at(i_ + k) & 0xC0) != 0x80) {
                return 0;
            }
        }
        return length;
    }

    // A string starting at the '"' at i_, decoded into `out` in the canonical escaped form.
    bool read_string(std::string& out) {
        // On success i_ ends just after the closing quote. On failure `out` may hold part of the
        // string, and the callers discard it.
        ++i_;
        for (;;) {
            if (at_end()) {
                return false;
            }
            const unsigned char b = byte_at(i_);
            if (b == '"') {
                ++i_;
                return true;
            }
            if (b < 0x20) {
                return false;
            }
            if (b >= 0x80) {
                const std::size_t length = utf8_sequence_length();
                if (length == 0) {
                    return false;
                }
                // A checked sequence is copied unchanged; these are the same bytes
                // append_code_point would write for that character.
                out.append(s_.substr(i_, length));
                i_ += length;
                continue;
            }
            if (b != '\\') {
                append_code_point(out, b);
                ++i_;
                continue;
            }
            if (i_ + 1 >= s_.size()) {
                return false;
            }
            const char e = s_[i_ + 1];
            // Passes the backslash and the letter together. In the switch below, `continue` goes
            // on to the next character, and only 'u' breaks out to the hex digits, which now start
            // at i_.
            i_ += 2;
            switch (e) {
            case '"':
                append_code_point(out, '"');
                continue;
            case '\\':
                append_code_point(out, '\\');
                continue;
            case '/':
                append_code_point(out, '/');
                continue;
            case 'b':
                append_code_point(out, '\b');
                continue;
            case 'f':
                append_code_point(out, '\f');
                continue;
            case 'n':
                append_code_point(out, '\n');
                continue;
            case 'r':
                append_code_point(out, '\r');
                continue;
            case 't':
                append_code_point(out, '\t');
                continue;
            case 'u':
                break;
            default:
                return false;
            }
            std::uint32_t unit = 0;
            if (!read_hex4(i_, unit)) {
                return false;
            }
            i_ += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                std::uint32_t low = 0;
                // A pair joins into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. If the second escape is no low surrogate, i_ stays before it
                // and the next turn reads it by itself.
                if (i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u' &&
                    read_hex4(i_ + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    i_ += 6;
                    append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                } else {
                    append_u_escape(out, unit); // a high surrogate without its partner
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                append_u_escape(out, unit); // a low surrogate without its partner
            } else {
                append_code_point(out, unit);
            }
        }
    }

    // Moves past a run of digits and reports whether there was at least one, which refuses "1."
    // and "1e".
    bool read_digits() {
        const std::size_t start = i_;
        while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') {
            ++i_;
        }
        return i_ > start;
    }

    bool read_number() {
        const std::size_t start = i_;
        if (s_[i_] == '-') {
            ++i_;
        }
        if (at_end()) {
            return false;
        }
        // A leading zero stands alone: "01" stops after the 0, and read_document then refuses the
        // 1, which is neither ',' nor a closing bracket.
        if (s_[i_] == '0') {
            ++i_;
        } else if (!read_digits()) {
            return false;
        }
        if (!at_end() && s_[i_] == '.') {
            ++i_;
            if (!read_digits()) {
                return false;
            }
        }
        if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) {
                ++i_;
            }
            if (!read_digits()) {
                return false;
            }
        }
        // The text is kept as written, so 1.0 and 1e0 stay different in the canonical form.
        sink_.scalar(JsonValue::Kind::number, std::string(s_.substr(start, i_ - start)));
        return true;
    }

    bool read_literal() {
        for (const std::string_view word : {"true", "false", "null"}) {
            // Only the start is compared; in "trueish" the rest is left over and read_document
            // refuses it. Near the end substr just returns fewer characters, which do not match.
            if (s_.substr(i_, word.size()) == word) {
                i_ += word.size();
                sink_.scalar(word == "null" ? JsonValue::Kind::null : JsonValue::Kind::boolean,
                             std::string(word));
                return true;
            }
        }
        return false;
    }

    // A view of the caller's text, which has to outlive the Reader.
    std::string_view s_;
    std::size_t i_ = 0;
    TreeBuilder& sink_;
};

} // namespace

JsonValue::~JsonValue() {
    // Leaves return here, and so do values whose children were already taken; this ends the chain
    // of destructor calls.
    if (elements.empty() && members.empty()) {
        return;
    }
    // Children are taken apart one level at a time, so destruction never recurses deeply.
    std::vector<JsonValue> pending;
    const auto take_children = [&pending](JsonValue& v) {
        for (auto& e : v.elements) {
            // Moving a child out leaves an empty shell behind, so the clear() calls below run
            // destructors that return at once.
            pending.push_back(std::move(e));
        }
        v.elements.clear();
        for (auto& m : v.members) {
            pending.push_back(std::move(m.second));
        }
        v.members.clear();
    };
    take_children(*this);
    while (!pending.empty()) {
        // The value must leave `pending` before its children are added, since push_back may
        // reallocate the vector. It is destroyed childless at the end of the turn.
        JsonValue v = std::move(pending.back());
        pending.pop_back();
        take_children(v);
    }
}

const JsonValue* JsonValue::find(std::string_view name) const {
    for (const auto& m : members) {
        // Stored names are in escaped form, so `name` has to be given in that form as well.
        if (m.first == name) {
            return &m.second;
        }
    }
    return nullptr;
}

std::size_t JsonValue::count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& m : members) {
        n += m.first == name ? 1 : 0;
    }
    return n;
}

std::vector<std::string> JsonValue::member_names() const {
    std::vector<std::string> names;
    for (const auto& m : members) {
        names.push_back(m.first);
    }
    return names;
}

std::optional<JsonValue> parse_json(std::string_view text) {
    TreeBuilder builder;
    if (!Reader(text, builder).read_document()) {
        return std::nullopt;
    }
    // The move is needed: root is a member of a local, which is not moved implicitly, and
    // JsonValue cannot be copied.
    return std::move(builder.root);
}

std::string canonical(const JsonValue& value) {
    struct Frame {
        const JsonValue* container;
        std::size_t next;
    };
    std::string out;
    std::vector<Frame> stack;
    // Writes a scalar whole, but for a container only the opening bracket, and pushes a frame so
    // that the loop below writes its entries.
    const auto emit = [&out, &stack](const JsonValue& v) {
        switch (v.kind) {
        case JsonValue::Kind::object:
            out += '{';
            stack.push_back({&v, 0});
            break;
        case JsonValue::Kind::array:
            out += '[';
            stack.push_back({&v, 0});
            break;
        case JsonValue::Kind::string:
            out += '"';
            out += v.text;
            out += '"';
            break;
        default:
            out += v.text;
            break;
        }
    };
    emit(value);
    while (!stack.empty()) {
        const JsonValue& container = *stack.back().container;
        // The index is advanced before emit runs, because emit may push a frame and invalidate
        // stack.back(). For [1,2] the turns write "1", ",2" and, at index 2, the "]".
        const std::size_t index = stack.back().next++;
        const bool object = container.kind == JsonValue::Kind::object;
        const std::size_t size = object ? container.members.size() : container.elements.size();
        if (index == size) {
            out += object ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (index > 0) {
            out += ',';
        }
        if (object) {
            out += '"';
            // Names were escaped when read, so they are written as stored; escaping again would
            // double the backslashes.
            out += container.members[index].first;
            out += "\":";
            emit(container.members[index].second);
        } else {
            emit(container.elements[index]);
        }
    }
    return out;
}

std::optional<std::string> canonical_json(std::string_view text) {
    const std::optional<JsonValue> tree = parse_json(text);
    if (!tree) {
        return std::nullopt;
    }
    return canonical(*tree);
}

std::string_view without_bom(std::string_view text) {
    // A text shorter than three bytes gives a shorter substr and stays as it is. Only one mark is
    // removed.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    return text;
}

} // namespace tranchette::tests
