#pragma once

#include <string>
#include <string_view>

namespace Vyr {

enum class CaptionCharset_e {
    Ascii,  ///< for CEA-608
    Latin1, ///< the G0 and G1 code sets of CEA-708
};

/// One byte for each character of a UTF-8 text, none of which a decoder takes for a command: control characters are
/// dropped, and what is malformed or outside the set becomes a question mark.
std::string ToCaptionCharacters(std::string_view utf8, CaptionCharset_e charset);

} // namespace Vyr
