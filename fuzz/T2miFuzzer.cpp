// T2-MI packets, and the baseband frames in them, down to the transport packets of one pipe.

#include "fuzz/common/Harness.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"

#include <qen/Crc.h>
#include <vyr/tsio/t2mi/T2MIPacket.h>
#include <vyr/tsio/t2mi/T2MIRealtimeExtractor.h>

namespace Vyr::Fuzz {
namespace {

// Feeds an extractor with T2-MI packets, loose bytes or the transport packets that carry them, in
// the order of the records. Repair makes lengths and checksums right, so that changed contents get
// past those checks to the code behind. The extractor keeps its state from record to record, so a
// pipe has to be selected before the packets meant for it.
enum Action {
    PUT_PACKET,   ///< A T2-MI packet whose length and CRC-32 are repaired.
    PUT_FRAME,    ///< The same, and the CRC-8 of its baseband header too.
    PUT_BYTES,    ///< Nothing is repaired.
    PUT_CARRIERS, ///< Transport packets.
    SELECT_PIPE,
    ACTION_COUNT,
};

// Six bytes of T2-MI header and three of the baseband frame's own fields precede the baseband
// header, whose last byte is the CRC-8.
constexpr size_t BB_HEADER_OFFSET = 9;
constexpr size_t BB_CRC_OFFSET = BB_HEADER_OFFSET + 9;

Bytes Repair(ByteView bytes, bool isFrame)
{
    Bytes packet = ToBytes(Cut(bytes, 0, T2MIPacket::T2MI_MAX_PAYLOAD_SIZE));
    packet.resize(std::max<size_t>(packet.size(), T2MIPacket::T2MI_HEADER_SIZE));
    // The length is in bits and leaves out the header: the 324 bytes of a frame seed give 8 * 318
    // = 2544. The cut above keeps it bounded.
    StoreBe16(&packet[4], 8 * (packet.size() - T2MIPacket::T2MI_HEADER_SIZE));
    if (isFrame && packet.size() > BB_CRC_OFFSET) {
        unsigned crc = 0;
        // Highest bit first over nine bytes. Bits above the low eight pile up in crc but never
        // come back down, and the final cast drops them.
        for (size_t bit = 8 * BB_HEADER_OFFSET; bit < 8 * BB_CRC_OFFSET; ++bit)
            crc = crc << 1 ^ ((crc >> 7 ^ packet[bit / 8] >> (7 - bit % 8)) & 1 ? 0xD5 : 0);
        packet[BB_CRC_OFFSET] = uint8_t(crc ^ 1); // high-efficiency mode
    }
    Bytes crc(T2MIPacket::T2MI_CRC_SIZE);
    // Comes last, because the CRC-32 covers the length and the CRC-8 written above.
    StoreBe32(crc.data(), Qen::Crc::Mpeg2(packet));
    return Join({packet, crc});
}

} // namespace

void Run(ByteView input, FakeClock&)
{
    T2MIRealtimeExtractor extractor;
    extractor.Subscribe([](TsPacket const& packet) { Touch(packet.GetData()); });
    for (Record const& record : SplitRecords(input)) {
        switch (auto const action = ActionOf<Action>(record)) {
        case PUT_PACKET:
        case PUT_FRAME: extractor.PutBuffer(Repair(record.data, action == PUT_FRAME), 1); break;
        case PUT_BYTES:
            Touch(T2MIPacket(record.data).GetPayload());
            extractor.PutBuffer(record.data, 1);
            break;
        case PUT_CARRIERS:
            for (TsPacket const& packet : SplitPackets(record.data))
                extractor.PutTsPacket(TsPacket(packet.GetData().Clone()));
            break;
        default: extractor.SetPlpId(record.data.empty() ? 0 : record.data[0]);
        }
    }
}

Seeds MakeSeeds()
{
    Seeds seeds;
    for (std::string const matype : {"f0", "f4"}) { // without and with null-packet deletion
        Bytes& seed = seeds.emplace_back();
        // The first user packet starts at once, after 0x250 = 592 bits (74 bytes), or not at all
        // in this frame.
        for (char const* syncd : {"0000", "0250", "ffff"})
            AddRecord(
                seed, PUT_FRAME,
                Join({FromHex("00 00 0000 0000 00 00 00" + matype + "00 0000 0960 00" + syncd + "00"), Bytes(305, 1)}));
        AddRecord(seed, PUT_PACKET, FromHex("10 00 0000 0000 0102"));
        // One carrier packet exactly: 5 bytes up to the pointer field, 173 + 4 repaired ones and 6
        // of filling make 188.
        AddRecord(seed, PUT_CARRIERS, Join({FromHex("47 4040 10 00"), Repair(Bytes(173), true), Bytes(6)}));
    }
    if (Bytes const stream = ReadCapture("t2mi.ts"); !stream.empty()) {
        AddRecord(seeds.emplace_back(), SELECT_PIPE, Bytes{102});
        AddRecord(seeds.back(), PUT_CARRIERS, Cut(stream, 0, 80 * TsPacket::SIZE));
    }
    return seeds;
}

} // namespace Vyr::Fuzz
