// Files people pick by mistake, told apart before the document is scanned, so that the error
// names what is wrong with the file rather than the first byte the JSON grammar refuses.
#pragma once

#include "job_error.h"

#include <filesystem>
#include <string_view>

namespace tranchette {

/// Checks what kind of text `text`, the whole content of the input that messages name
/// `shown_name` ("'<path>'", "standard input"), is before it is read as JSON. Fails with
/// "<shown_name> is empty" for a file of no bytes, and with
/// "<shown_name> is UTF-16 text; save it as UTF-8" when the file starts with a UTF-16 byte-order
/// mark (FF FE or FE FF) or its first bytes hold a zero byte in every other place, as UTF-16
/// text of Latin letters does. Neither can be a valid document: JSON text never holds a raw
/// zero byte, and FF and FE are no UTF-8 bytes. Anything else passes, to be validated by the
/// scanner.
JobResult check_input_kind(const std::string& shown_name, std::string_view text);

} // namespace tranchette
