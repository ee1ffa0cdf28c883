// Ancillary streams: SCTE 35 to SCTE 104, teletext to SMPTE 2031 and RDD 8, SMPTE 2038 and DVB subtitles.

#include "anc/scte/SpliceSections.h"
#include "fuzz/common/Streams.h"
#include "support/Slices.h"

#include <vyr/anc/core/Anc.h>

namespace Vyr::Fuzz {
namespace {

using enum Program::StreamType_e;
// Run and MakeSeeds pass this same table, so seeds and inputs choose from the same types.
constexpr StreamType TYPES[] = {Scte35, Teletext, Smpte2038, DvbSubtitles};

// SMPTE ST 2038, table 2
Bytes AncDataPacket(unsigned line, ByteView words)
{
    FieldWriter packet;
    // One field covers six zero bits, the channel flag and the 11-bit line number; a line below
    // 2048 leaves the first seven bits 0.
    packet.Bits(line, 6 + 1 + 11);
    packet.Bits(0, 12); // horizontal_offset
    unsigned sum = 0;
    for (uint8_t const word : words) {
        packet.Bits(SetAncParity(word), 10);
        sum = (sum + SetAncParity(word)) & 0x1FF;
    }
    // The checksum is the nine-bit sum, with bit 9 the inverse of bit 8: 0x0FF becomes 0x2FF,
    // while 0x1A0 stays.
    packet.Bits(sum | (~sum & 0x100) << 1, 10);
    // Fills the last byte. Six words and the checksum make 30 + 70 = 100 bits, so 4 are added; the
    // outer modulo turns 8 into 0.
    packet.Reserved((8 - (30 + 10 * (words.size() + 1)) % 8) % 8);
    return ToBytes(packet.View());
}

} // namespace

void Run(ByteView input, FakeClock& clock)
{
    RunStream(TYPES, input, clock);
}

Seeds MakeSeeds()
{
    Seeds seeds;
    auto const add = [&](StreamType type, std::vector<Bytes> const& units) {
        AddStreamSeed(seeds, TYPES, type, units);
    };

    add(Scte35, {SampleSpliceInsert(), SampleTimeSignal()});
    add(Scte35, {SpliceSection(5, COMPONENT_INSERT, AVAIL_DESCRIPTOR)});
    add(Scte35, {SpliceSection(4, THREE_EVENT_SCHEDULE), SpliceSection(7, ""), SpliceSection(0xFF, "43554549 0102")});
    // The descriptor lengths must match their contents: 08 counts 4 + 4 bytes, hexadecimal 10
    // counts 4 + 6 + 4 + 2.
    add(Scte35, {SpliceSection(0, "", "01 08 43554549 0a 5f 3132  03 10 43554549 000000000001 00000002 0025")});

    // The leading 2c is the length, 44: two fixed bytes and 42 random ones.
    Bytes const line = Join({FromHex("2c e8 e4"), RandomBytes(42)});
    add(Teletext, std::vector(2, Join({{0x10, 0x02}, line, {0x03}, line, {0xC3}, line, {0xFF}, line})));
    auto broadcast = PesPayloadsOf(ReadCapture("dvb-teletext.ts"), 1068);
    broadcast.resize(std::min<size_t>(broadcast.size(), 4));
    add(Teletext, broadcast);

    add(Smpte2038, std::vector(3, Join({AncDataPacket(9, FromHex("61 01 03 966900")),
                                        AncDataPacket(11, FromHex("41 05 02 4400")), Bytes(3, 0xFF)})));
    add(DvbSubtitles, std::vector(2, FromHex("20 00 0f10 0001 0002 0514 0f80 0001 0000 ff")));
    return seeds;
}

} // namespace Vyr::Fuzz
