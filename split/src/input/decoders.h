// The decoders behind decompress_input, one per compression this build reads, and the texts
// they fail with.
#pragma once

#include "input/decompress.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tranchette {

/// "<input_name>: the <format> data is damaged at compressed byte <byte>: <reason>".
JobError damaged_data(const std::string& input_name, const char* format, std::uint64_t byte,
                      const std::string& reason);

/// "<input_name>: the <format> data ends early, after <read> compressed bytes".
JobError data_ends_early(const std::string& input_name, const char* format, std::uint64_t read);

/// decompress_input for gzip: every member of the input, one after the other; bytes after a
/// member that do not start another are damage. `count` starts from what it holds.
[[nodiscard]] JobResult decompress_gzip(const ReadInput& read, const TakeDocument& take,
                                        const std::string& input_name, DecompressedCount& count,
                                        PieceRing& output);

#ifndef TRANCHETTE_NO_ZSTD
/// decompress_input for zstd: every frame, skippable ones skipped by libzstd; frames whose
/// window is over 128 MiB are refused. `count` starts from what it holds; the pieces go into
/// `output`.
[[nodiscard]] JobResult decompress_zstd(const ReadInput& read, const TakeDocument& take,
                                        const std::string& input_name, DecompressedCount& count,
                                        PieceRing& output);
#endif

} // namespace tranchette
