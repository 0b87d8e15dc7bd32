#include "write/segment_writer.h"

#include "input/input_file_pieces.h"
#include "write/reindent.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tranchette {

namespace {

// Writes bytes [begin, end) of the segment's text re-indented from `depth` on; returns the
// depth at the end. A long span of a file is written piece by piece (InputPieces): copied with
// read_at() where that measured faster than reading the mapping in place (a mapped file on
// POSIX), read in place otherwise, the pages behind it released a window at a time, so that a
// run of gigabytes in one file never stays in memory whole. Shorter spans are read in place;
// the caller releases the pages they touched once its files are in place (write_segments;
// when pages go back: see InputFile).
//
// `owes_line`, when given, is told whether the span ended just after a '[', '{' or ',' whose
// line break is still to come.
//
// `run`: the span is the segment's run (whose entries may be separated by line feeds).
std::size_t write_span(const SegmentData& segment, std::size_t begin, std::size_t end,
                       std::size_t depth, WriteBuffer& out, bool* owes_line = nullptr,
                       bool run = false) {
    const char* text = segment.text.data();
    ReindentState state;
    state.depth = depth;
    state.entries_on_lines = run && segment.entries_on_lines;
    if (segment.source == nullptr || end - begin < WriteBuffer::input_piece_size) {
        write_reindented(text + begin, text + end, no_next_byte, state, out);
    } else {
        InputPieces pieces(*segment.source, begin, end,
                           segment.source->copies_long_spans() ? out.input_piece() : nullptr,
                           WriteBuffer::input_piece_size);
        while (std::optional<InputPiece> piece = pieces.next()) {
            write_reindented(piece->bytes, piece->bytes + piece->size, piece->next_byte, state,
                             out);
        }
    }
    if (owes_line != nullptr) {
        *owes_line = state.owe_line;
    }
    return state.depth;
}

// A general split's file: the document with the array replaced by the run.
void write_document_segment_text(const SegmentData& segment, WriteBuffer& out) {
    const RunHolder& document = *segment.document;
    bool owes_line = false;
    const std::size_t depth =
        write_span(segment, document.value.begin, document.array.begin, 0, out, &owes_line);
    if (owes_line) {
        out.new_line(depth); // the array is an entry of an array
    }
    out.put('[');
    out.new_line(depth + 1);
    write_span(segment, segment.run.begin, segment.run.end, depth + 1, out, nullptr, true);
    out.new_line(depth);
    out.put(']');
    write_span(segment, document.array.end, document.value.end, depth, out);
    out.append(line_ending);
}

void write_segment_text(const SegmentData& segment, WriteBuffer& out) {
    if (segment.document) {
        write_document_segment_text(segment, out);
        return;
    }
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
        const RunHolder& element = *segment.element;
        const std::size_t depth =
            write_span(segment, element.value.begin, element.array.begin, 2, out);
        out.put('[');
        out.new_line(depth + 1);
        write_span(segment, segment.run.begin, segment.run.end, depth + 1, out);
        out.new_line(depth);
        out.put(']');
        write_span(segment, element.array.end, element.value.end, depth, out);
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

std::uint64_t written_size(WriteBuffer& buffer,
                           const std::function<void(WriteBuffer&)>& write_text) {
    buffer.detach();
    buffer.flush();
    const std::uint64_t before = buffer.flushed_bytes();
    write_text(buffer);
    buffer.flush();
    return buffer.flushed_bytes() - before;
}

JobResult write_temporary_text(const std::filesystem::path& path, WriteBuffer& buffer,
                               OutputFile& file,
                               const std::function<void(WriteBuffer&)>& write_text) {
    if (JobResult error = file.create(path)) {
        return error;
    }
    buffer.attach(file);
    write_text(buffer);
    buffer.flush();
    buffer.detach();
    if (JobResult error = file.write_error()) {
        file.discard();
        return error;
    }
    return std::nullopt;
}

std::uint64_t segment_file_size(const SegmentData& segment, WriteBuffer& buffer) {
    return written_size(buffer, [&](WriteBuffer& out) { write_segment_text(segment, out); });
}

JobResult write_segment_temporary(const std::filesystem::path& path, const SegmentData& segment,
                                  WriteBuffer& buffer, OutputFile& file) {
    return write_temporary_text(path, buffer, file,
                                [&](WriteBuffer& out) { write_segment_text(segment, out); });
}

} // namespace tranchette
