// Writes a deterministic JSON document of about a chosen size, for the benchmarks and their
// smoke test: an OData collection pretty-printed with two spaces as exporters write them, or the
// same records as a top-level array or as JSON Lines.
//
//   generate_collection <record|media|escapes|array|jsonl|lines> <size> <output path>
//                       [media entries per element]
//
// "escapes" is record mode with the strings made mostly of escapes ("\"", "\\", "\/", "\n",
// "\u00e9") and characters beyond ASCII (two to four bytes in UTF-8), and "\/" in every URL: the
// hardest text for a scanner and a writer that look at strings byte by byte. "array" is the
// record document's records as a top-level array, pretty-printed the same way; "jsonl" the same
// records as JSON Lines, each compact on its line, as databases export them; "lines" JSON Lines of
// short records of about 50 bytes (20 million lines a gigabyte), where the cost per entry shows.
//
// <size> is a byte count, optionally with a decimal suffix K, M or G (100M = 100000000 bytes).
// The document stops at the first record, line or media entry at which the size is reached, so
// it overshoots by at most one of them. The same arguments always give the same bytes: the
// values come from a fixed-seed generator of our own, never from the standard library's
// distributions, whose output differs between implementations.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    /// Uniform in [0, n), n > 0 (the tiny modulo bias does not matter here).
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    std::uint64_t between(std::uint64_t low, std::uint64_t high) {
        return low + below(high - low + 1);
    }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T, std::size_t N> const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

private:
    std::uint64_t state_;
};

/// Writes the document through a large buffer and counts the bytes written.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(capacity + 65536); }
    void append(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= capacity) {
            flush();
        }
    }
    void put(char c) { buffer_.push_back(c); }
    bool flush() {
        written_ += buffer_.size();
        const bool ok = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
        buffer_.clear();
        failed_ = failed_ || !ok;
        return ok;
    }
    std::uint64_t size() const { return written_ + buffer_.size(); }
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t capacity = std::size_t{8} << 20;
    std::FILE* file_;
    std::string buffer_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

/// A pretty printer with two-space indentation, or, when compact, one without any white space.
/// Strings are given already escaped as JSON text (without the quotes), so the documents can
/// hold every escape form on purpose.
class Writer {
public:
    explicit Writer(Output& out, bool compact = false) : out_(out), compact_(compact) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    void key(std::string_view name) {
        separate();
        out_.put('"');
        out_.append(name);
        out_.append(compact_ ? "\":" : "\": ");
        after_key_ = true;
    }
    void string(std::string_view escaped) {
        before_value();
        out_.put('"');
        out_.append(escaped);
        out_.put('"');
    }
    /// Numbers, true, false and null: written as given.
    void literal(std::string_view text) {
        before_value();
        out_.append(text);
    }
    void integer(std::int64_t n) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        literal({digits, static_cast<std::size_t>(end - digits)});
    }
    void boolean(bool b) { literal(b ? "true" : "false"); }

    std::uint64_t size() const { return out_.size(); }

private:
    void new_line() {
        if (compact_) {
            return;
        }
        out_.put('\n');
        for (std::size_t i = 0; i < items_.size(); ++i) {
            out_.append("  ");
        }
    }
    /// Comma and line break before a member or an array entry.
    void separate() {
        if (items_.empty()) {
            return;
        }
        if (items_.back() > 0) {
            out_.put(',');
        }
        ++items_.back();
        new_line();
    }
    void before_value() {
        if (after_key_) {
            after_key_ = false;
        } else {
            separate();
        }
    }
    void open(char bracket) {
        before_value();
        out_.put(bracket);
        items_.push_back(0);
    }
    void close(char bracket) {
        const bool had_items = items_.back() > 0;
        items_.pop_back();
        if (had_items) {
            new_line();
        }
        out_.put(bracket);
    }

    Output& out_;
    bool compact_;
    std::vector<std::uint64_t> items_; // entries written so far, per open array or object
    bool after_key_ = false;
};

constexpr const char* words[] = {
    "alpha",    "bravo",    "catalog", "delivery", "export",  "invoice", "ledger",  "margin",
    "network",  "order",    "payload", "quarter",  "region",  "supply",  "tariff",  "unit",
    "vendor",   "warranty", "yield",   "zone",     "stock",   "batch",   "carrier", "dispatch",
    "forecast", "gross",    "harbour", "inbound",  "journal", "kit",     "lot",     "manifest"};

// Escaped JSON text holding characters beyond ASCII, both raw (UTF-8) and as \u escapes.
constexpr const char* international[] = {
    "Besan\xc3\xa7on",
    "Z\xc3\xbcrich",
    "S\xc3\xa3o Paulo",
    "Krak\xc3\xb3w",
    "\xe6\x9d\xb1\xe4\xba\xac",             // 東京
    "\xe5\x8c\x97\xe4\xba\xac\xe5\xb8\x82", // 北京市
    "Reykjav\xc3\xadk",
    "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1", // Αθήνα
    "\\u00c9vry-Courcouronnes",
    "M\\u00fcnchen",
};

constexpr const char* notes[] = {
    "Caf\xc3\xa9 cr\xc3\xa8me \xe2\x80\x94 \xc3\xa9t\xc3\xa9 2024",
    "\xe4\xb8\xad\xe6\x96\x87\xe6\xb5\x8b\xe8\xaf\x95\xe6\x95\xb0\xe6\x8d\xae "
    "\xf0\x9f\x8e\x89",                                   // 中文测试数据 🎉
    "Delivered \xf0\x9f\x9a\x9a\xf0\x9f\x93\xa6 on time", // 🚚📦
    "Quote: \\\"fragile\\\" \\u2014 handle with care",
    "Path C:\\\\Temp\\\\in\\\\box, tab\\there",
    "Line one\\nLine two\\r\\nLine three",
    "Emoji escaped \\ud83d\\ude80 and raw \xf0\x9f\x98\x80",
    "na\xc3\xafve r\xc3\xa9sum\xc3\xa9 \\/ fa\xc3\xa7"
    "ade",
};

constexpr const char* units[] = {"cm", "mm", "in", "m"};
constexpr const char* media_types[] = {"image/jpeg", "image/png", "video/mp4", "application/pdf"};
constexpr const char* extensions[] = {"jpg", "png", "mp4", "pdf"};

// Pieces of escape-dense text: escapes as JSON text, and raw UTF-8 characters of 2, 3 and 4 bytes.
constexpr const char* dense_pieces[] = {
    "\\\"",
    "\\\\",
    "\\/",
    "\\n",
    "\\t",
    "\\u00e9",
    "\\ud83d\\ude80",
    "\xc3\xa9",
    "\xc3\xbc",
    "\xce\xb8",
    "\xe2\x82\xac",
    "\xe6\x9d\xb1",
    "\xe4\xba\xac",
    "\xf0\x9f\x8e\x89",
    "\xf0\x9f\x93\xa6",
    "a",
    "Z",
    " ",
};

std::string dense_text(Random& random, std::size_t pieces) {
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) {
        text += random.pick(dense_pieces);
    }
    return text;
}

// Set for the "escapes" document: every string of a record is escape-dense.
bool escape_dense = false;

std::string digits(Random& random, std::size_t count, bool leading_nonzero) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned low = (i == 0 && leading_nonzero) ? 1 : 0;
        text.push_back(static_cast<char>('0' + random.between(low, 9)));
    }
    return text;
}

std::string number_text(std::uint64_t n) {
    return std::to_string(n);
}

std::string padded(std::uint64_t n, int width) {
    std::string text = std::to_string(n);
    return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0,
                       '0') +
           text;
}

std::string guid(Random& random) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (int group : {8, 4, 4, 4, 12}) {
        if (!text.empty()) {
            text.push_back('-');
        }
        for (int i = 0; i < group; ++i) {
            text.push_back(hex[random.below(16)]);
        }
    }
    return text;
}

std::string timestamp(Random& random) {
    return "20" + padded(random.between(15, 25), 2) + "-" + padded(random.between(1, 12), 2) + "-" +
           padded(random.between(1, 28), 2) + "T" + padded(random.below(24), 2) + ":" +
           padded(random.below(60), 2) + ":" + padded(random.below(60), 2) + "." +
           padded(random.below(1000), 3) + "Z";
}

std::string sentence(Random& random, std::size_t word_count) {
    std::string text;
    for (std::size_t i = 0; i < word_count; ++i) {
        if (i > 0) {
            text.push_back(' ');
        }
        text += random.pick(words);
    }
    return text;
}

/// A long description: plain words with, now and then, escaped quotes, a backslash, a URL or
/// text beyond ASCII inside.
std::string description(Random& random) {
    std::string text = sentence(random, random.between(20, 60));
    if (random.chance(30)) {
        text += " \\\"" + sentence(random, 2) + "\\\"";
    }
    if (random.chance(20)) {
        text += " see \\\\\\\\server\\\\share\\\\" + std::string(random.pick(words));
    }
    if (random.chance(25)) {
        text += " https://docs.example.com/" + std::string(random.pick(words)) + "/" +
                std::string(random.pick(words));
    }
    if (random.chance(30)) {
        text += " ";
        text += random.pick(notes);
    }
    return text;
}

void write_record(Writer& w, Random& random, std::uint64_t id) {
    w.begin_object();
    w.key("@odata.etag");
    w.string("W/\\\"" + number_text(random.between(100000, 999999)) + "\\\"");
    w.key("Id");
    w.integer(static_cast<std::int64_t>(id));
    w.key("Guid");
    w.string(guid(random));
    w.key("Sku");
    w.string("SKU-" + padded(random.below(1000000), 6));
    w.key("Name");
    w.string(escape_dense ? dense_text(random, random.between(4, 12))
                          : sentence(random, random.between(1, 3)));
    w.key("Description");
    w.string(escape_dense ? dense_text(random, random.between(60, 200)) : description(random));
    w.key("Url");
    // Some exporters escape every "/" in strings; a few records carry that form.
    const std::string slash = escape_dense || random.chance(12) ? "\\/" : "/";
    w.string("https:" + slash + slash + "contoso.example.com" + slash + "sites" + slash +
             random.pick(words) + slash + "items" + slash + number_text(id) + slash + "main." +
             random.pick(extensions));
    w.key("SourcePath");
    w.string("C:\\\\Exports\\\\" + padded(random.between(2015, 2025), 4) + "\\\\" +
             random.pick(words) + "-" + number_text(id) + ".json");
    w.key("City");
    w.string(escape_dense ? dense_text(random, 8) : random.pick(international));
    w.key("Note");
    w.string(escape_dense ? dense_text(random, random.between(10, 40)) : random.pick(notes));
    w.key("Quantity");
    w.integer(static_cast<std::int64_t>(random.below(100000)));
    w.key("Adjustment");
    w.integer(-static_cast<std::int64_t>(random.between(1, 9999999)));
    w.key("SerialNumber"); // beyond 64 bits
    w.literal(digits(random, random.between(21, 40), true));
    w.key("Price");
    w.literal(number_text(random.below(100000)) + "." + digits(random, 2, false));
    w.key("Ratio"); // more digits than a double holds
    w.literal(random.chance(10) ? std::string("0.1000000000000000055511151231257827")
                                : "0." + digits(random, random.between(25, 40), false));
    w.key("Scale");
    w.literal(digits(random, 1, true) + "." + digits(random, 8, false) +
              (random.chance(50) ? "e" : "E-") + number_text(random.between(1, 300)));
    w.key("Active");
    w.boolean(random.chance(70));
    w.key("DiscontinuedAt");
    if (random.chance(80)) {
        w.literal("null");
    } else {
        w.string(timestamp(random));
    }
    w.key("Created");
    w.string(timestamp(random));
    w.key("Dimensions");
    w.begin_object();
    w.key("Width");
    w.literal(number_text(random.below(500)) + "." + digits(random, 1, false));
    w.key("Height");
    w.integer(static_cast<std::int64_t>(random.below(500)));
    w.key("Unit");
    w.string(random.pick(units));
    w.key("Origin");
    w.begin_object();
    w.key("Lat");
    w.literal("-" + number_text(random.below(90)) + "." + digits(random, 6, false));
    w.key("Lon");
    w.literal(number_text(random.below(180)) + "." + digits(random, 6, false));
    w.end_object();
    w.end_object();
    w.key("Tags");
    w.begin_array();
    const std::uint64_t tags = random.below(5);
    for (std::uint64_t i = 0; i < tags; ++i) {
        w.string(random.pick(words));
    }
    if (tags == 4) {
        w.integer(static_cast<std::int64_t>(random.below(10)));
        w.literal("null");
        w.boolean(true);
    }
    w.end_array();
    w.end_object();
}

/// A short record, about 50 bytes compact.
void write_short_record(Writer& w, Random& random, std::uint64_t id) {
    w.begin_object();
    w.key("id");
    w.integer(static_cast<std::int64_t>(id));
    w.key("sku");
    w.string("SKU-" + padded(random.below(1000000), 6));
    w.key("qty");
    w.integer(static_cast<std::int64_t>(random.below(1000)));
    w.key("ok");
    w.boolean(random.chance(70));
    w.end_object();
}

void write_media_entry(Writer& w, Random& random, std::uint64_t index) {
    const std::size_t kind = random.below(4);
    const std::string name = "IMG_" + padded(index, 6) + "." + extensions[kind];
    w.begin_object();
    w.key("Index");
    w.integer(static_cast<std::int64_t>(index));
    w.key("FileName");
    w.string(name);
    w.key("Url");
    w.string("https://cdn.example.com/m/" + padded(random.below(100000), 5) + "/" + name);
    w.key("Type");
    w.string(media_types[kind]);
    w.key("Bytes");
    w.integer(static_cast<std::int64_t>(random.between(1000, 90000000)));
    w.key("Caption");
    if (random.chance(85)) {
        w.literal("null");
    } else {
        w.string(random.pick(notes));
    }
    w.end_object();
}

/// The members of a media element before its "Media".
void write_media_element_head(Writer& w, Random& random, std::uint64_t id) {
    w.key("@odata.etag");
    w.string("W/\\\"" + number_text(random.between(100000, 999999)) + "\\\"");
    w.key("Id");
    w.integer(static_cast<std::int64_t>(id));
    w.key("Title");
    w.string(std::string(random.pick(international)) + " \xe2\x80\x94 album " + number_text(id));
    w.key("Created");
    w.string(timestamp(random));
    w.key("Owner");
    w.begin_object();
    w.key("Name");
    w.string(sentence(random, 2));
    w.key("Email");
    w.string(std::string(random.pick(words)) + "@example.com");
    w.end_object();
}

/// The members of a media element after its "Media": "Media" is not always last.
void write_media_element_tail(Writer& w, Random& random) {
    w.key("Score");
    w.literal("0." + digits(random, 30, false));
    w.key("Archived");
    w.boolean(random.chance(20));
}

constexpr std::string_view odata_context_text =
    "https://contoso.example.com/odata/v4/$metadata#Catalog.Items";

void write_records(Writer& w, Random& random, std::uint64_t target) {
    // Closing the document takes "\n  ]\n}\n" (7 bytes); stop when the next record would
    // start past the target. At least two records, so record mode applies.
    std::uint64_t id = 1;
    while (id <= 2 || w.size() + 7 < target) {
        write_record(w, random, id++);
    }
}

/// One record a line, each line ended by "\n", until the target is reached.
void write_lines(Writer& w, Output& out, Random& random, std::uint64_t target, bool short_records) {
    for (std::uint64_t id = 1; id <= 2 || w.size() < target; ++id) {
        if (short_records) {
            write_short_record(w, random, id);
        } else {
            write_record(w, random, id);
        }
        out.put('\n');
    }
}

void write_media(Writer& w, Random& random, std::uint64_t target, std::uint64_t mean_entries) {
    std::uint64_t element = 0;
    bool full = false;
    while (!full) {
        // Each element gets mean_entries ± 10 %.
        const std::uint64_t spread = mean_entries / 10;
        const std::uint64_t entries = random.between(mean_entries - spread, mean_entries + spread);
        ++element;
        w.begin_object();
        write_media_element_head(w, random, element);
        w.key("Media");
        w.begin_array();
        for (std::uint64_t i = 0; i < entries; ++i) {
            write_media_entry(w, random, i);
            if (w.size() + 200 >= target) {
                full = true;
                break;
            }
        }
        w.end_array();
        write_media_element_tail(w, random);
        w.end_object();
    }
}

/// "100M" -> 100000000; returns 0 when the text is not a size.
std::uint64_t parse_size(std::string_view text) {
    std::uint64_t multiplier = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K':
        case 'k':
            multiplier = 1000;
            break;
        case 'M':
        case 'm':
            multiplier = 1000 * 1000;
            break;
        case 'G':
        case 'g':
            multiplier = 1000 * 1000 * 1000;
            break;
        default:
            break;
        }
        if (multiplier != 1) {
            text.remove_suffix(1);
        }
    }
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        return 0;
    }
    return n * multiplier;
}

int usage() {
    std::fputs(
        "usage: generate_collection <record|media|escapes|array|jsonl|lines> <size, e.g. 100M> "
        "<output path> [media entries per element, default 100000]\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        return usage();
    }
    const std::string_view mode = argv[1];
    const std::uint64_t target = parse_size(argv[2]);
    const std::uint64_t mean_entries = argc == 5 ? parse_size(argv[4]) : 100000;
    constexpr std::string_view modes[] = {"record", "media", "escapes", "array", "jsonl", "lines"};
    if (std::find(std::begin(modes), std::end(modes), mode) == std::end(modes) || target == 0 ||
        mean_entries == 0) {
        return usage();
    }
    escape_dense = mode == "escapes";
    std::FILE* file = std::fopen(argv[3], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot create '%s': %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    Output out(file);
    const bool lines = mode == "jsonl" || mode == "lines";
    Writer w(out, lines);
    // The array and the JSON Lines hold the record document's records.
    Random random(mode == "media" ? 0x3ed1a5eed0000002ULL : 0x7a11c0ffee5eed01ULL);

    if (lines) {
        write_lines(w, out, random, target, mode == "lines");
    } else if (mode == "array") {
        w.begin_array();
        write_records(w, random, target);
        w.end_array();
        out.put('\n');
    } else {
        w.begin_object();
        w.key("@odata.context");
        w.string(odata_context_text);
        w.key("value");
        w.begin_array();
        if (mode != "media") {
            write_records(w, random, target);
        } else {
            write_media(w, random, target, mean_entries);
        }
        w.end_array();
        w.end_object();
        out.put('\n');
    }

    const bool written = out.flush() && !out.failed();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "cannot write '%s': %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    return 0;
}
