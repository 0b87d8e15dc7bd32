// The test the window applies to the segment size field before a job starts.
#pragma once

#include <QStringView>

/// True when `value` is a whole number written in ASCII decimal digits with at most one
/// leading "+" or "-", white space before and after being ignored. False for an empty or
/// all-white-space text, decimal points, exponents, digit-group separators, letters and digits
/// of other scripts. The number of digits is not limited: "99999999999999999999" is a whole
/// number even though it does not fit 64 bits (to_segment_size says what it becomes).
bool is_integer(QStringView value);
