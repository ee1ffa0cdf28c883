// RTP through reordering, FEC and the merging of two paths, into transport packets or one of the depacketizers.

#include "fuzz/common/Harness.h"
#include "support/Rtp.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <vyr/net/frame/EthFrameExtractor.h>
#include <vyr/net/payload/AacPayload.h>
#include <vyr/net/payload/AvcPayload.h>
#include <vyr/net/payload/HevcPayload.h>
#include <vyr/net/payload/RawPayload.h>
#include <vyr/net/repair/FecCorrector.h>
#include <vyr/net/repair/FecGenerator.h>
#include <vyr/net/repair/RtpCorrector.h>
#include <vyr/net/repair/RtpExtractor.h>
#include <vyr/net/repair/RtpSeamlessSwitcher.h>
#include <vyr/tsio/input/TsExtractor.h>

namespace Vyr::Fuzz {
namespace {

/// The first byte of an input.
enum Payload : uint8_t { TRANSPORT, TWO_PATHS, AVC, HEVC, AAC, RAW, PAYLOAD_COUNT };

// What a record does to the Receiver. The payload chosen by the first byte decides where packets
// go: to a depacketizer whatever the action, to one of the two paths of the switcher, or through
// reordering and FEC into transport packets.
enum Action {
    PUT_MEDIA,
    PUT_NEXT_MEDIA, ///< Its sequence number is made to follow that of the last.
    PUT_COLUMN_FEC, ///< With two paths: media on the second.
    PUT_ROW_FEC,
    PUT_ETHERNET_FRAME,
    DRAIN,
    ACTION_COUNT,
};

std::unique_ptr<RtpDepacketizer> MakeDepacketizer(Payload payload)
{
    switch (payload) {
    case AVC: return std::make_unique<AvcRtpDepacketizer>();
    case HEVC: return std::make_unique<HevcRtpDepacketizer>();
    case AAC: return std::make_unique<AacRtpDepacketizer>();
    case RAW: return std::make_unique<RawRtpDepacketizer>();
    default: return nullptr;
    }
}

// Wires up the chain for one input. The reordering chain is always connected, but Put bypasses it
// when there is a depacketizer or a switcher. A callback holds this, so the object must stay where
// it was built.
class Receiver {
public:
    explicit Receiver(Payload payload) : m_Depacketizer(MakeDepacketizer(payload))
    {
        // RTP found in an Ethernet frame comes back through Put as media and so takes the same way
        // as a PUT_MEDIA record.
        m_Frames.SubscribeRtpPacket([this](RtpPacket const& packet, uint64_t) { Put(PUT_MEDIA, packet.GetData()); });
        m_Reorderer.Subscribe({&m_Fec, &FecCorrector::AddMediaStreamPacket});
        m_Fec.Subscribe({&m_Payloads, &RtpExtractor::PutRtpPacket});
        m_Payloads.SetFecEnabled(true);
        m_Payloads.Subscribe({&m_Packets, &TsExtractor::PutBuffer});
        m_Packets.Subscribe([](TsPacket const& packet) { Touch(packet.GetData()); });
        if (m_Depacketizer) {
            m_Depacketizer->SubscribeAu([](AccessUnit const& unit) { Touch(unit.GetData()); });
            m_Depacketizer->Subscribe([](ByteSlice const& data, ByteSlice const& frameInfo) {
                Touch(data);
                Touch(frameInfo);
            });
        }
        if (payload == TWO_PATHS) {
            m_Switcher.emplace().SubscribePacket([](RtpPacketPtr packet) { Touch(packet->GetPayload()); });
            m_Switcher->Start();
        }
    }

    // Ethernet frames and draining are dealt with first, as they carry no RTP packet of their own
    // to check.
    void Put(Action action, ByteSlice const& data)
    {
        if (action == PUT_ETHERNET_FRAME)
            return m_Frames.ProcessEthFrame({data, 1}, 1);
        if (action == DRAIN)
            return Drain();

        auto const packet = std::make_shared<ArrivalRtpPacket>(data, Qen::Time::GetTicks27M());
        if (!packet->IsValid()) // as at the sockets
            return;
        // The first such packet gets number 1, as the last number starts at 0. Seeds can thus use
        // one number throughout and still form a sequence.
        if (action == PUT_NEXT_MEDIA)
            packet->SetSequenceNumber(m_LastNumber + 1);
        // FEC packets leave the last number alone, so they can stand between media without
        // breaking the sequence.
        bool const isMedia = action == PUT_MEDIA || action == PUT_NEXT_MEDIA;
        if (isMedia)
            m_LastNumber = packet->GetSequenceNumber();

        if (m_Depacketizer)
            m_Depacketizer->PutPacket(*packet);
        else if (m_Switcher)
            isMedia ? m_Switcher->PutRtpPacketPath1(packet) : m_Switcher->PutRtpPacketPath2(packet);
        else if (isMedia)
            m_Reorderer.AddPacket(packet);
        else
            action == PUT_COLUMN_FEC ? m_Fec.AddFecStream1Packet(packet) : m_Fec.AddFecStream2Packet(packet);
    }

    // Runs on a DRAIN record and once more at the end of an input. The reorderer goes first
    // because what it releases still has to pass through the FEC stage. The switcher is started
    // again so that later records can still be put.
    void Drain()
    {
        m_Reorderer.Drain();
        m_Fec.Drain(false);
        if (m_Switcher) {
            m_Switcher->Stop();
            m_Switcher->Start();
        }
    }

private:
    uint16_t m_LastNumber = 0;
    std::unique_ptr<RtpDepacketizer> m_Depacketizer;
    std::optional<RtpSeamlessSwitcher> m_Switcher;
    // Each stage is declared after the one it feeds and is therefore destroyed before it, so no
    // callback outlives its target.
    TsExtractor m_Packets;
    RtpExtractor m_Payloads;
    FecCorrector m_Fec;
    RtpCorrector m_Reorderer;
    EthFrameExtractor m_Frames;
};

/// Three matrices across the wrap of the sequence number, with every seventh packet lost.
Bytes ProtectedStream(size_t payloadSize)
{
    Bytes seed{TRANSPORT};
    FecGenerator generator(4, 4);
    generator.SetFecGeneratorMode(FecGenerator::FecGeneratorMode_e::ColumnAndRow);
    generator.SubscribeColFecPacket(
        [&](RtpPacket const& fec, uint64_t) { AddRecord(seed, PUT_COLUMN_FEC, fec.GetData()); });
    generator.SubscribeRowFecPacket(
        [&](RtpPacket const& fec, uint64_t) { AddRecord(seed, PUT_ROW_FEC, fec.GetData()); });
    size_t count = 0;
    // 48 packets make three matrices of 4 by 4. Numbering from 65520, the first ends at 65535 and
    // the second begins at 0.
    for (Bytes const& packet : RtpStream(Bytes(48 * payloadSize, TsPacket::SYNC_BYTE), {65520}, payloadSize)) {
        if (++count % 7 != 0)
            AddRecord(seed, PUT_MEDIA, packet);
        // The generator also sees the packets left out of the seed, since its FEC has to cover
        // them. It comes after the media record, so that FEC follows the packet that completed it.
        generator.RtpPacketProcess(RtpPacket(ToSlice(packet)), 0);
    }
    return seed;
}

// The count runs over both paths: 7 is the fourth packet on the first path, 14 the seventh on the
// second. Copies of one packet have neighbouring counts, so at least one of them always remains.
Bytes TwoPaths()
{
    Bytes seed{TWO_PATHS};
    size_t count = 0;
    for (Bytes const& packet : RtpStream(Bytes(40), {65520}, 1))
        for (Action const path : {PUT_MEDIA, PUT_COLUMN_FEC})
            if (++count % 7 != 0)
                AddRecord(seed, path, packet);
    return seed;
}

/// Each payload in a packet of its own, the last with the marker and frame information; and all that four times.
Bytes Payloads(Payload payload, std::vector<char const*> const& hexPayloads)
{
    Bytes seed{payload};
    for (uint32_t frame = 1; frame <= 4; ++frame) {
        for (char const* const& hex : hexPayloads) {
            // Compares addresses, not text, so an earlier payload with the same digits isn't taken
            // for the last; hex must stay a reference for this.
            bool const isLast = &hex == &hexPayloads.back();
            Bytes packet = RtpBytes({.timestamp = 3600 * frame, .payloadType = 96, .marker = isLast},
                                    Join({FromHex(isLast ? "0003 0001 01020304" : ""), FromHex(hex)}));
            // Sets the extension bit, turning 0x80 into 0x90, for the header extension put before
            // the last payload: one word of four bytes.
            packet[0] |= isLast << 4;
            AddRecord(seed, PUT_NEXT_MEDIA, packet);
        }
    }
    return seed;
}

} // namespace

void Run(ByteView input, FakeClock& clock)
{
    if (input.empty())
        return;
    Receiver receiver(Payload(input[0] % PAYLOAD_COUNT));
    for (Record const& record : SplitRecords(input.subspan(1))) {
        // The quotient sets the pause: control values 0 to 5 advance the clock by 1, and 13 by 1 +
        // 2 * 25 = 51.
        clock.Advance(1 + record.control / ACTION_COUNT * 25);
        receiver.Put(ActionOf<Action>(record), record.data);
    }
    receiver.Drain();
}

Seeds MakeSeeds()
{
    Bytes frame{TRANSPORT};
    AddRecord(frame, PUT_ETHERNET_FRAME, UdpFrame(RtpBytes({}, Bytes(204, TsPacket::SYNC_BYTE)), 5000));
    // The payload has 204 bytes instead of 188, all of them sync bytes.
    return {
        frame,
        ProtectedStream(4),
        ProtectedStream(TsPacket::SIZE),
        TwoPaths(),
        Payloads(AVC, {"0910", "18 0004 6742001e 0004 68ce3880", "7c85 88840102030405060708090a0b", "7c45 0c0d0e0f"}),
        Payloads(HEVC, {"460110", "6001 0004 40010c01 0004 42010101", "620193 af0102030405060708090a", "620153 0b0c"}),
        Payloads(AAC, {"0010 0040 01020304", "0010 0040 05060708"}),
        Payloads(AAC, {"0020 0010 0010 0102 0304"}),
        Payloads(RAW, {"0008 01020304", "0008 05060708"})};
}

} // namespace Vyr::Fuzz
