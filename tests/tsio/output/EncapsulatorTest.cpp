/*
 * Tests how numbered TS packets are wrapped into Ethernet frames and bare IP packets, with tshark
 * as an independent reader of headers, checksums and parity. In the fixture, Add() hands the
 * current config to the builder and feeds it packets, and the builder delivers finished frames to
 * a collector that Dissect() or TakePorts() then reads. Sequence numbers, packet times and a
 * partly filled datagram carry over from one Add() to the next, so the order of calls within a
 * test matters.
 */
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"
#include "support/Witness.h"
#include "tests/tsio/Packets.h"

#include <vyr/tsio/output/TsNetEncapsulator.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

class TsFrames : public testing::Test {
protected:
    TsFrames()
    {
        builder.Subscribe(frames);
        builder.SetTpPerPacket(7);
    }

    /// The packets lie a millisecond apart, from one second on.
    void Add(size_t packets)
    {
        // A test edits config between calls, and the edit reaches the builder here, possibly while
        // a datagram is still partly filled.
        builder.ConfigureEncapsulator(config);
        for (TsPacket const& packet : SplitPackets(NumberedStream(packets)))
            builder.AddPacket(packet, 1'000'000 + 1000 * added++);
    }

    /// The fields of each frame, joined by spaces.
    std::vector<std::string> Dissect(std::vector<std::string> const& fields, std::string const& filter = "")
    {
        std::vector<Bytes> bytes;
        for (EthFrame const& frame : frames.Items())
            bytes.push_back(ToBytes(frame.GetData()));
        std::vector<std::string> lines;
        // Ports 5000 to 5004 are decoded as RTP, which covers media and both FEC ports; a frame to
        // port 6000 stays plain UDP.
        for (auto const& row :
             TsharkFieldsOfFrames(bytes, fields, filter, "-d udp.port==5000-5004,rtp -o 2dparityfec.enable:TRUE")) {
            std::string& line = lines.emplace_back();
            // A field the frame lacks leaves no gap, so later values move left: an IPv6 row has no
            // ip.len or ip.checksum.status.
            for (std::string const& field : row)
                line += (line.empty() || field.empty() ? "" : " ") + field;
        }
        return lines;
    }

    // Take() empties the collector, so each call sees the frames since the last one, whereas
    // Dissect() leaves them in place.
    std::vector<uint16_t> TakePorts()
    {
        std::vector<uint16_t> ports;
        // The destination port lies two bytes into the UDP header, after 20 bytes of IPv4 header
        // or 40 of IPv6.
        for (EthFrame const& frame : frames.Take())
            ports.push_back(LoadBe16(&frame.GetPayload()[frame.GetLengthType() == EthFrame::TYPE_IPV4 ? 22 : 42]));
        return ports;
    }

    EncapConfig_t config{
        .m_SrcMac = Qen::CMacAddress("02:00:00:00:00:01"),
        .m_SrcIpV4 = Qen::CIpAddress("10.0.0.1"),
        .m_SrcIpV6 = Qen::CIpV6Address("fd00::1"),
        .m_SrcPort = 4000,
        .m_DstMac = Qen::CMacAddress("01:00:5e:01:02:03"),
        .m_DstIpV4 = Qen::CIpAddress("239.1.2.3"),
        .m_DstIpV6 = Qen::CIpV6Address("ff3e::3"),
        .m_DstPort = 5000,
        .m_EncapMode = ENCAP_MODE_RTP,
        .m_Ssrc = 0xABCD,
    };
    uint64_t added = 0;
    Collector<EthFrame> frames;
    TsNetEncapsulator builder;
};

TEST_F(TsFrames, TsharkVerifiesEveryHeader)
{
    Add(7);
    config.m_Options[ENCAP_OPTION_LAST_PACKET_TIME] = 1;
    Add(10);
    config.m_IpVersion = IP_VERSION_6; // not for the datagram under way
    Add(11);
    config.m_IpVersion = IP_VERSION_4;
    config.m_EncapMode = 0;
    config.m_DstPort = 6000;
    Add(7);

    // Seven packets are 1316 bytes; RTP adds 12, UDP 8, IPv4 20 and Ethernet 14, giving 1370. The
    // first timestamp is its first packet's time, 1 s at 90 kHz. With the option set, the second
    // is that of packet 13: 90000 + 13 * 90 = 91170.
    EXPECT_THAT(Dissect({"frame.len", "ip.len", "ip.checksum.status", "ipv6.plen", "udp.length", "udp.checksum.status",
                         "rtp.p_type", "rtp.seq", "rtp.timestamp", "rtp.ssrc"}),
                ElementsAre("1370 1356 1 1336 3 33 0 90000 0x0000abcd", "1370 1356 1 1336 3 33 1 91170 0x0000abcd",
                            "1370 1356 1 1336 3 33 2 91800 0x0000abcd", "1390 1336 1336 1 33 3 92430 0x0000abcd",
                            "1358 1344 1 1324 3"));
    EXPECT_THAT(Dissect({"eth.src", "eth.dst", "ip.src", "ip.dst", "ip.ttl", "ip.flags.df", "ipv6.src", "ipv6.dst",
                         "udp.srcport", "udp.dstport"},
                        "frame.number >= 4"),
                ElementsAre("02:00:00:00:00:01 01:00:5e:01:02:03 fd00::1 ff3e::3 4000 5000",
                            "02:00:00:00:00:01 01:00:5e:01:02:03 10.0.0.1 239.1.2.3 255 1 4000 6000"));
    EXPECT_EQ(Dissect({"rtp.payload"})[0], ToHex(NumberedStream(7)));
    EXPECT_EQ(frames[1].GetTimestamp(), 1'013'000u);
}

TEST_F(TsFrames, FecFollowsTheFrameThatCompletesItWithItsTime)
{
    // The matrix is two datagrams wide and three high: port 5004 protects neighbours such as 0 and
    // 1, port 5002 every second one, such as 0, 2 and 4.
    config.m_Options = {1, 2, 3, 0};
    Add(6 * 7);
    EXPECT_THAT(Dissect({"udp.dstport", "ip.checksum.status", "2dparityfec.snbase_low", "2dparityfec.d",
                         "2dparityfec.offset", "2dparityfec.na"}),
                ElementsAreArray({"5000 1", "5000 1", "5004 1 0 1 1 2", "5000 1", "5000 1", "5004 1 2 1 1 2", "5000 1",
                                  "5002 1 0 0 2 3", "5000 1", "5002 1 1 0 2 3", "5004 1 4 1 1 2"}));
    for (size_t const fec : {2, 5, 7, 9, 10})
        EXPECT_EQ(frames[fec].GetTimestamp(), frames[fec - 1].GetTimestamp());

    Bytes parity = NumberedStream(14);
    for (size_t i = 0; i < 1316; ++i)
        parity[i] ^= parity[1316 + i];
    EXPECT_EQ(Dissect({"2dparityfec.payload"})[2], ToHex(ByteView(parity).first(1316)));
}

TEST_F(TsFrames, FecNeedsRtpOverIpV4AndAllAddresses)
{
    config.m_Options = {1, 0, 2, 0};
    EncapConfig_t const complete = config;
    auto const portsWith = [&](auto change) {
        config = complete;
        change();
        Add(14);
        return TakePorts();
    };
    auto const media = ElementsAre(5000, 5000);
    auto const withFec = ElementsAre(5000, 5000, 5002);

    // This case must come first: once a complete config has been given, a missing MAC no longer
    // stops FEC, as the third case shows. Fourteen packets fill two datagrams exactly, so nothing
    // is left over for the next case.
    EXPECT_THAT(portsWith([&] { config.m_DstMac = {}; }), media);
    EXPECT_THAT(portsWith([] {}), withFec);
    EXPECT_THAT(portsWith([&] { config.m_DstMac = {}; }), withFec);
    EXPECT_THAT(portsWith([&] { config.m_IpVersion = IP_VERSION_6; }), media);
    EXPECT_THAT(portsWith([&] { config.m_EncapMode = 0; }), media);
    EXPECT_THAT(portsWith([&] { config.m_Options[ENCAP_OPTION_FEC_ROWS] = 0; }), media);
    EXPECT_THAT(portsWith([&] { config.m_Options[ENCAP_OPTION_FEC] = 0; }), media);
    EXPECT_THAT(portsWith([&] { config.m_IpVersion = 2; }), testing::IsEmpty());
}

TEST(TsIpPackets, MayBeKeptAndShowWhereADatagramWasDropped)
{
    LogCapture const log;
    Collector<IpPacket> packets;
    TsIpEncapsulator builder;
    builder.Subscribe(packets);
    builder.ConfigureIpEncapsulator({.m_EncapMode = ENCAP_MODE_RTP});
    auto const add = [&](size_t count, uint32_t first) {
        // At 90 kHz this time is 4294967295.96 ticks, which must be cut to ffffffff; rounding up
        // would wrap to zero.
        for (TsPacket const& packet : SplitPackets(NumberedStream(count, first)))
            builder.AddPacket(packet, 47'721'858'844);
    };

    add(1, 0);
    builder.SetTpPerPacket(8);
    add(7, 10);
    add(3, 20);
    builder.SetTpPerPacket(4);
    add(4, 30);

    ASSERT_EQ(packets.Count(), 2u);
    EXPECT_EQ(ToBytes(packets[0].GetData().Sub(28)),
              Join({FromHex("80210000ffffffff00000000"), NumberedStream(7, 10)}));
    // Sequence number 1 is missing: it went with the dropped packets 20 to 22, so a receiver sees
    // the loss.
    EXPECT_EQ(ToBytes(packets[1].GetData().Sub(28)),
              Join({FromHex("80210002ffffffff00000000"), NumberedStream(4, 30)}));
    EXPECT_EQ(log.Count("TS Encapsulation was not configured correctly."), 1u);
    EXPECT_TRUE(log.Contains("TsIpEncapsulator::SendPacket: Dropping 3 packets to change from 7 to 4"));
}

} // namespace
} // namespace Vyr::Test
