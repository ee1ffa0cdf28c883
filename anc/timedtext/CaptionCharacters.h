#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vyr {

/// The CEA-708 codes of a UTF-8 text: one byte for a character of G0 or G1, and EXT1 and the code for one of G2.
/// Control characters are dropped, and what is malformed or outside the sets becomes a question mark, so that no
/// character becomes a command.
std::string ToCea708Characters(std::string_view utf8);

/// The most bytes of such codes, up to `size`, that can be cut off without parting EXT1 from its code.
size_t FitCea708Characters(std::string_view cea708, size_t size);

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
