#pragma once

#include <vyr/Export.h>

#include <string>

namespace Vyr {

/// Converts a DVB text field (ETSI EN 300 468, Annex A) to UTF-8. Thread-safe.
///
/// Knows the default table, the ISO 8859 tables, two-byte ISO/IEC 10646, KS X 1001, GB 2312, Big5 and UTF-8. The
/// control code CR/LF becomes a line feed, and the others vanish. A character that its table does not define is lost,
/// with a log line, and the rest of the text is kept. A NUL ends the text. For any other table it logs the reason and
/// gives an empty string.
VYR_API std::string CodecToUTF8(std::string const& text);

} // namespace Vyr
