#include "segment_writer.h"

#include "json_text.h"

#include <algorithm>
#include <array>

namespace tranchette {

WriteBuffer::WriteBuffer(std::size_t capacity)
    : data_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

void WriteBuffer::flush() {
    if (file_ != nullptr && used_ > 0) {
        file_->write(data_.get(), used_);
    }
    flushed_ += used_;
    used_ = 0;
}

void WriteBuffer::append_slow(const char* data, std::size_t size) {
    while (size > 0) {
        if (used_ == capacity_) {
            flush();
        }
        const std::size_t chunk = std::min(size, capacity_ - used_);
        std::memcpy(data_.get() + used_, data, chunk);
        used_ += chunk;
        data += chunk;
        size -= chunk;
    }
}

void WriteBuffer::new_line_slow(std::size_t depth) {
    append(line_starts.text, sizeof line_starts.text);
    for (std::size_t remaining = (depth - LineStarts::levels) * 4; remaining > 0;) {
        const std::size_t chunk = std::min(remaining, LineStarts::levels * 4);
        append(line_starts.text + line_ending.size(), chunk);
        remaining -= chunk;
    }
}

namespace {

// The bytes that can follow a number or a literal.
constexpr std::array<bool, 256> scalar_ends = [] {
    std::array<bool, 256> ends{};
    for (const unsigned char c : {',', '}', ']', ' ', '\n', '\r', '\t'}) {
        ends[c] = true;
    }
    return ends;
}();

bool ends_scalar(char c) {
    return scalar_ends[static_cast<unsigned char>(c)];
}

// Copies the valid JSON text [p, end) to `out` re-indented: four spaces per level, starting at
// `depth`, one entry or member per line, ": " after names, "{}" and "[]" for empty containers.
// The text may stop inside a container (media mode writes an element around a run of its own
// making); the depth at the end is returned. Strings are copied as they stand except that "\/"
// becomes "/"; numbers and literals are copied byte for byte.
std::size_t write_reindented(const char* p, const char* end, std::size_t depth, WriteBuffer& out) {
    while (p != end) {
        const char c = *p;
        switch (c) {
        case ' ':
        case '\n':
        case '\r':
        case '\t':
            p = skip_white_space(p, end);
            break;
        case '"': {
            // Bounded by `end` at every step even though the text was validated: another
            // process may have changed a mapped input since.
            const char* start = p++;
            for (;;) {
                p = find_quote_or_backslash(p, end);
                if (p == end) {
                    break;
                }
                if (*p == '"') {
                    ++p;
                    break;
                }
                if (end - p >= 2 && p[1] == '/') {
                    out.append(start, static_cast<std::size_t>(p - start));
                    start = p + 1; // drop the backslash, keep the '/'
                }
                p += end - p >= 2 ? 2 : 1; // the rest of a \uXXXX escape is plain
            }
            out.append(start, static_cast<std::size_t>(p - start));
            break;
        }
        case '{':
        case '[': {
            const char close = c == '{' ? '}' : ']';
            const char* next = skip_white_space(p + 1, end);
            if (next != end && *next == close) {
                out.put(c);
                out.put(close);
                p = next + 1;
            } else {
                out.put(c);
                out.new_line(++depth);
                p = next;
            }
            break;
        }
        case '}':
        case ']':
            // Never below zero, even if the text were not the validated one.
            depth -= depth > 0 ? 1 : 0;
            out.new_line(depth);
            out.put(c);
            ++p;
            break;
        case ',':
            out.put(',');
            out.new_line(depth);
            ++p;
            break;
        case ':':
            out.append(": ", 2);
            ++p;
            break;
        default: {
            // A number or a literal: runs until a delimiter.
            const char* start = p;
            while (p != end && !ends_scalar(*p)) {
                ++p;
            }
            out.append(start, static_cast<std::size_t>(p - start));
            break;
        }
        }
    }
    return depth;
}

std::size_t write_span(const SegmentData& segment, std::size_t begin, std::size_t end,
                       std::size_t depth, WriteBuffer& out) {
    const char* text = segment.text.data();
    return write_reindented(text + begin, text + end, depth, out);
}

void write_segment_text(const SegmentData& segment, WriteBuffer& out) {
    out.put('{');
    out.new_line(1);
    out.append("\"@odata.context\": ");
    if (segment.odata_context) {
        write_span(segment, segment.odata_context->begin, segment.odata_context->end, 1, out);
    } else {
        out.append("null");
    }
    out.put(',');
    out.new_line(1);
    out.append("\"value\": [");
    out.new_line(2);
    if (segment.element) {
        // The element's members before "Media", the run as "Media", then the members after it.
        const MediaElement& element = *segment.element;
        const std::size_t depth =
            write_span(segment, element.element.begin, element.media.begin, 2, out);
        out.put('[');
        out.new_line(depth + 1);
        write_span(segment, segment.run.begin, segment.run.end, depth + 1, out);
        out.new_line(depth);
        out.put(']');
        write_span(segment, element.media.end, element.element.end, depth, out);
    } else {
        write_span(segment, segment.run.begin, segment.run.end, 2, out);
    }
    out.new_line(1);
    out.put(']');
    out.new_line(0);
    out.put('}');
    out.append(line_ending);
}

} // namespace

std::uint64_t segment_file_size(const SegmentData& segment, WriteBuffer& buffer) {
    buffer.detach();
    buffer.flush();
    const std::uint64_t before = buffer.flushed_bytes();
    write_segment_text(segment, buffer);
    buffer.flush();
    return buffer.flushed_bytes() - before;
}

JobResult write_segment_temporary(const std::filesystem::path& path, const SegmentData& segment,
                                  WriteBuffer& buffer, OutputFile& file) {
    if (JobResult error = file.create(path)) {
        return error;
    }
    buffer.attach(file);
    write_segment_text(segment, buffer);
    buffer.flush();
    buffer.detach();
    if (JobResult error = file.write_error()) {
        file.discard();
        return error;
    }
    return std::nullopt;
}

} // namespace tranchette
