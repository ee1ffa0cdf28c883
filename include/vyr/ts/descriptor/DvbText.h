#pragma once

#include <vyr/Export.h>

#include <string>

namespace Vyr {

/// Converts a DVB text field (ETSI EN 300 468, Annex A) to UTF-8, without its control codes. Thread-safe.
///
/// Knows the default table, the ISO 8859 tables and two-byte ISO/IEC 10646. For any other table, and for bytes that
/// are no text in theirs, it logs the reason and gives an empty string.
VYR_API std::string CodecToUTF8(std::string const& text);

} // namespace Vyr
