// Refusing a job whose segment files would not fit on the output folder's volume.
#pragma once

#include "job_error.h"
#include "write/segment_pipeline.h"
#include "write/write_buffer.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tranchette {

/// "12.3 GB", "400.0 MB", "20.5 KB", "512 bytes": decimal units, one decimal.
std::string size_text(std::uint64_t bytes);

/// Fails with "the segment files need <size> but only <size> are free in '<output_dir>'" when the
/// segment files that each call of `steps` yields (up to its first failure) hold more bytes than
/// the volume of `output_dir` has free. The exact total is only worked out (by formatting every
/// file into `buffer`, without writing) when a quick upper bound from the spans and `max_depth`
/// does not already fit; when the free space cannot be read, the job goes on.
[[nodiscard]] JobResult check_room(const std::filesystem::path& output_dir,
                                   const std::function<SegmentSteps()>& steps,
                                   std::size_t max_depth, WriteBuffer& buffer);

} // namespace tranchette
