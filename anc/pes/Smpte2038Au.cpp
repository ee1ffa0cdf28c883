/*
 * Splits an access unit into ancillary packets that take over its PTS, and still returns the
 * packets read before an error.
 */
#include <vyr/anc/pes/Smpte2038Au.h>

#include <qen/Log.h>
#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

namespace Vyr {
namespace {

constexpr unsigned WORD_BITS = 10;

/// The value of a word, without its parity bits.
uint8_t ReadValue(FieldReader& reader)
{
    // Eight of the ten bits are kept: 0x161 becomes 0x61.
    return reader.Bits<uint8_t>(WORD_BITS);
}

} // namespace

// SMPTE ST 2038, ANC_data_packet()
std::vector<AncPacket_t> Smpte2038Au::Parse() const
{
    std::vector<AncPacket_t> packets;
    FieldReader reader(GetData());
    FieldWriter words;
    while (!reader.AtEnd()) {
        // A packet opens with six zero bits, so a stuffing byte of 0xFF would end the parse here.
        // Smpte2038Defragmenter takes those out beforehand.
        if (auto const code = reader.Bits<unsigned>(6); code != 0) {
            Qen::MyPrintf("%s()%d: This is not SMPTE2038 data.  Code 0x%02X", __func__, __LINE__, code);
            break;
        }
        AncPacket_t packet;
        packet.pts = GetPts();
        packet.cNotY = reader.Flag();
        packet.line = reader.Bits<uint16_t>(11);
        packet.horizontalOffset = reader.Bits<uint16_t>(12);
        packet.did = ReadValue(reader);
        packet.sdid = ReadValue(reader);
        packet.dataCount = ReadValue(reader);
        words.Clear();
        // Data words keep all ten bits, parity included, unlike the three values above.
        for (unsigned i = 0; i < packet.dataCount; ++i)
            words.Bits(reader.Bits(WORD_BITS), WORD_BITS);
        packet.userDataWords = words.ToSlice();
        packet.checksum = reader.Bits<uint16_t>(WORD_BITS);
        reader.ByteAlign();
        // A packet cut short is dropped, not returned half filled.
        if (reader.Ok())
            packets.push_back(std::move(packet));
    }
    return packets;
}

} // namespace Vyr
