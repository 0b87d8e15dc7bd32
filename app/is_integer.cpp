/*
 * Trims the text, steps over one optional sign and accepts the rest only if it is not empty and
 * holds nothing but '0' to '9'.
 */
#include "is_integer.h"

bool is_integer(QStringView value) {
    const QStringView number = value.trimmed();
    qsizetype digits_start = 0;
    if (!number.isEmpty() && (number.front() == u'+' || number.front() == u'-')) {
        digits_start = 1;
    }
    // True for an empty text (0 == 0) and for a lone sign (1 == 1).
    if (digits_start == number.size()) {
        return false;
    }
    for (qsizetype i = digits_start; i < number.size(); ++i) {
        // QChar::isDigit would also accept the digits of other scripts.
        const char16_t c = number[i].unicode();
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}
