/*
 * Lays an ST 291 packet out again as biTStream's array of 10-bit words, so that the library's
 * helpers judge what the code under test packed.
 */
#pragma once

#include "support/AncWords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <bitstream/smpte/291.h>

namespace Vyr::Test {

/// The packet's 10-bit user data words, after biTStream has checked their parity and the checksum.
inline std::vector<uint16_t> CheckedWords(AncPacket_t const& packet)
{
    std::vector<uint16_t> words(S291_HEADER_SIZE);
    s291_set_did(words.data(), static_cast<uint8_t>(packet.did));
    s291_set_sdid(words.data(), static_cast<uint8_t>(packet.sdid));
    s291_set_dc(words.data(), static_cast<uint8_t>(packet.dataCount));
    FieldReader reader(packet.userDataWords);
    for (unsigned i = 0; i < packet.dataCount; ++i) {
        words.push_back(reader.Bits<uint16_t>(10));
        // Bits 8 and 9 hold the parity of the low eight bits, hence the mask 0x300.
        EXPECT_EQ(words.back() & 0x300, s291_parity(static_cast<uint8_t>(words.back())));
    }
    words.push_back(packet.checksum);
    EXPECT_TRUE(s291_check_cs(words.data()));
    // Cutting off header and checksum leaves an empty vector for a packet without data.
    return {words.begin() + S291_HEADER_SIZE, words.end() - S291_FOOTER_SIZE};
}

} // namespace Vyr::Test
