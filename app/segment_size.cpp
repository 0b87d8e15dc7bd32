/*
 * Splits a text that passed is_integer into a sign and bare digits and leaves the conversion to
 * segment_size_from_digits: " -42 " becomes "42" with negative true.
 */
#include "segment_size.h"

#include "is_integer.h"
#include "split_job.h"

std::int64_t to_segment_size(QStringView text) {
    if (!is_integer(text)) {
        return 0;
    }
    const QStringView number = text.trimmed();
    // front() needs a non-empty text, which the check above ensures.
    const bool negative = number.front() == u'-';
    const qsizetype digits_start = (number.front() == u'+' || negative) ? 1 : 0;
    // is_integer let through ASCII digits alone.
    return tranchette::segment_size_from_digits(
        number.sliced(digits_start).toLatin1().toStdString(), negative);
}
