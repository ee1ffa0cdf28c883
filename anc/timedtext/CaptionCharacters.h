#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vyr {

/// One byte for each character of a UTF-8 text in the G0 and G1 code sets of CEA-708, none of which a decoder takes
/// for a command: control characters are dropped, and what is malformed or outside the sets becomes a question mark.
std::string ToCea708Characters(std::string_view utf8);

/// One character of CEA-608 on data channel 1: a byte of the basic set, or a special or extended character's
/// two-byte code. An extended character replaces the one before it, so it follows a basic character that a decoder
/// without the extended sets shows in its place.
struct Cea608Character_t {
    uint8_t basic = 0; ///< 0 for none
    uint8_t code[2] = {0, 0};

    bool IsCode() const { return code[0] != 0; }
};

/// The CEA-608 characters of a UTF-8 text: control characters are dropped, and what is malformed or has no
/// CEA-608 character becomes a question mark.
std::vector<Cea608Character_t> ToCea608Characters(std::string_view utf8);

} // namespace Vyr
