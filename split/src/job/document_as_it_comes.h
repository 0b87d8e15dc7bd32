// A JSON document from a stream, validated as it comes: the fast scan follows the spool while
// the stream is still read into it, and in record mode each file is written under its temporary
// name as soon as its run is validated, to be renamed into place once the whole document is.
#pragma once

#include "input/input_file.h"
#include "input/passed_text.h"
#include "job/split_modes.h"
#include "job/streamed_input.h"
#include "job_error.h"
#include "scan/index/collection_index.h"

#include <cstdint>

namespace tranchette {

struct ArrayAtPath;
struct RunSizing;

/// What the scan of the document fills, as the scan of a plain file does (index_collection).
struct DocumentScan {
    std::int64_t run_size = 1;
    CollectionIndex& index;
    const PassedText& passed;
    ArrayAtPath* at_path = nullptr;
    RunSizing* sizing = nullptr;
};

/// How far a document from a stream got as it came.
enum class AsItCame : std::uint8_t {
    split,     ///< its files are in place, their texts and events told: the job is done
    validated, ///< valid and indexed as by index_collection; the job splits it from the spool
    not_valid, ///< the fast scan did not accept it: the job scans it again to name its fault
};

/// Bytes of the volume the files written as the document comes leave free, beyond each file:
/// the spool keeps all of its room until the document has proved valid (its fault would be
/// named from its start), so the files stop coming, and those written are removed, while there
/// is still room for the spool to go on.
inline constexpr std::uint64_t room_left_to_the_spool = std::uint64_t{1} << 30;

/// Reads the stream into `spool`, which `input` (context.input) follows (InputSpool::follow), as
/// InputSpool::fill does, and validates the document with the fast scan while it is read. In
/// record mode (no path, `scan.sizing` given, files not compressed), with its "@odata.context"
/// before "value", each run's file is written as soon as the scan is past it, under its
/// temporary name, and every file is renamed into place once the whole document is valid, with
/// the texts and events of a plain file's job: `how` is then AsItCame::split. Otherwise, and
/// whenever the volume's room would fall below room_left_to_the_spool, or an entry is too large
/// for a file, no file is kept and the job goes on from the spool. Once the reading has ended,
/// the input's text is the document (InputFile::end_text_at). Fails as InputSpool::fill does
/// (the reading's failure comes first), as write_segments does, and with stopped_message once
/// the caller asks to stop; no file is then left under a final name, and no temporary.
[[nodiscard]] JobResult split_document_as_it_comes(const SplitContext& context, InputFile& input,
                                                   InputSpool& spool, const DocumentScan& scan,
                                                   AsItCame& how);

} // namespace tranchette
