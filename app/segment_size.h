// Turns the text of the segment size field into the number the job receives.
#pragma once

#include <QStringView>

#include <cstdint>

/// The whole number written in `text`, which must pass is_integer. A number beyond the 64-bit
/// range becomes the nearest 64-bit value: a huge positive size means one segment holds
/// everything (INT64_MAX), a huge negative one stays a size below 1 (INT64_MIN), which the job
/// refuses. A text that fails is_integer gives 0.
std::int64_t to_segment_size(QStringView text);
