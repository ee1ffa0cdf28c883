/*
 * Checks the packet views against hand-written bytes, tshark and random input. A view reads and
 * writes its fields in place in a slice, so the tests set fields through one view and then compare
 * the raw bytes or the payload it cuts out. Lengths found in the data are treated as claims:
 * payloads must stay inside the slice even when a header says otherwise. The sender report tests
 * compare whole byte layouts, so a moved field shows up at once.
 */
#include "support/Rtp.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <vyr/net/packet/EthFrame.h>
#include <vyr/net/packet/FecPacket.h>
#include <vyr/net/packet/IpPacket.h>
#include <vyr/net/packet/IpV6Packet.h>
#include <vyr/net/packet/IpmxSrPacket.h>
#include <vyr/net/packet/UdpDatagram.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

TEST(PacketView, IpHeaderChecksumCoversTheOptions)
{
    // The checksum field starts as 1234 and must not count toward the new sum.
    IpPacket plain(HexSlice("4500 0073 0000 4000 4011 1234 c0a80001 c0a800c7"));
    plain.FinalizeHeader();
    EXPECT_EQ(plain.GetChecksum(), 0xB861);

    // The first byte 46 means a header of six words, 24 bytes. The total length 001a is 26, which
    // leaves two payload bytes and shuts out the trailing 0000.
    IpPacket withOption(HexSlice("4600 001a 0000 4000 4011 0000 c0a80001 c0a800c7 01010100 abcd 0000"));
    withOption.FinalizeHeader();
    EXPECT_EQ(withOption.GetChecksum(), 0xB5B9);
    EXPECT_EQ(ToHex(withOption.GetPayload()), "abcd");
}

TEST(PacketView, TsharkReadsATaggedIpV6Frame)
{
    // The odd sizes make the checksum cope with a last byte that has no partner.
    for (size_t const size : {0, 1, 2, 3, 1316}) {
        // 18 is the Ethernet header of 14 bytes with a VLAN tag of 4. The 0xEE filling exposes a
        // field that nobody wrote.
        EthFrame frame(ByteSlice::Filled(18 + 40 + 8 + size, 0xEE), 0);
        frame.SetDstAddress(0x3333'0000'0001);
        frame.SetSrcAddress(0x0200'0000'0002);
        // The tag moves the type field and the payload by four bytes, so it is set before either
        // is used.
        frame.SetVlanPresent(true);
        frame.SetLengthType(EthFrame::TYPE_IPV6);
        IpV6Packet packet(frame.GetPayload());
        packet.SetDefaults();
        // Only 20 bits fit, so 0xFF12345 is read back as 0x12345. The excess must not spill into
        // the traffic class, which shares the same word.
        packet.SetFlowLabel(0xFF12345);
        packet.SetTrafficClass(0xAB);
        packet.SetPayloadLength(8 + size);
        packet.SetNextHeader(IpPacket::PROTOCOL_UDP);
        packet.SetSrcAddress(Qen::CIpV6Address("fd00::2"));
        packet.SetDstAddress(Qen::CIpV6Address("ff3e::1"));
        UdpDatagram datagram(packet.GetPayload());
        datagram.SetLength(8 + size);
        // Clears the filling so that it cannot enter the sum.
        datagram.SetChecksum(0);
        datagram.SetChecksum(GetIpV6UdpCheckSum(packet));

        EXPECT_EQ(TsharkFieldsOfFrames({ToBytes(frame.GetData())}, {"eth.src", "ipv6.tclass", "ipv6.flow", "ipv6.hlim",
                                                                    "ipv6.dst", "udp.checksum.status"}),
                  (FieldRows{{"02:00:00:00:00:02", "0x000000ab", "0x012345", "255", "ff3e::1", "1"}}))
            << size;
        EXPECT_EQ(packet.GetTrafficClass(), 0xAB);
        EXPECT_EQ(packet.GetFlowLabel(), 0x12345u);
    }
}

TEST(PacketView, PayloadsStayInsideAnySlice)
{
    // Sizes run from 0 to 89 bytes, so many slices end inside a header. The printed seed is enough
    // to rebuild a failing one.
    for (unsigned seed = 0; seed < 3000; ++seed) {
        ByteSlice const bytes = ToSlice(RandomBytes(seed % 90, seed));
        for (ByteSlice const& inner :
             {EthFrame(bytes, 0).GetPayload(), IpPacket(bytes).GetPayload(), IpV6Packet(bytes).GetPayload(),
              UdpDatagram(bytes).GetPayload(), RtpPacket(bytes).GetPayload(), RtpPacket(bytes).GetExtensionData(),
              FecPacket(bytes).GetPayload()})
            ASSERT_TRUE(inner.empty() || (inner.begin() >= bytes.begin() && inner.end() <= bytes.end())) << seed;
    }
    // A length of 7 is below the UDP header's own 8 bytes and gives no payload; ffff is cut to the
    // one byte present.
    EXPECT_EQ(UdpDatagram(HexSlice("0001 0002 0007 0000 aa")).GetPayloadSize(), 0u);
    EXPECT_EQ(UdpDatagram(HexSlice("0001 0002 ffff 0000 aa")).GetPayloadSize(), 1u);
}

TEST(RtpPacket, FindsThePayloadBehindCsrcsAndExtensionAndBeforePadding)
{
    struct {
        char const* firstByte;
        // What follows the 12 fixed header bytes. In "aabb 000003" the last byte counts three
        // bytes of padding, itself included. In "aabb04" the count exceeds the three bytes there,
        // so nothing is removed and the packet stays valid.
        char const* tail;
        bool valid;
        char const* payload;
    } const cases[] = {
        {"80", "aabb", true, "aabb"},       {"91", "11111111 bede0001 01020304 aabb", true, "aabb"},
        {"90", "bede0000 aa", true, "aa"},  {"a0", "aabb 000003", true, "aabb"},
        {"a0", "000003", true, ""},         {"a0", "aabb04", true, "aabb04"},
        {"90", "bedeffff aabb", false, ""}, {"90", "bede", false, ""},
        {"82", "11111111", false, ""},
    };
    for (auto const& each : cases) {
        RtpPacket const packet(HexSlice(each.firstByte + std::string("21 0001 00000002 00000003") + each.tail));
        EXPECT_EQ(packet.IsValid(), each.valid) << each.tail;
        EXPECT_EQ(ToHex(packet.GetPayload()), each.payload) << each.tail;
    }
    EXPECT_FALSE(RtpPacket().IsValid());
}

TEST(RtpPacket, PadsItsExtensionAndWritesNoDataWithoutRoom)
{
    RtpPacket packet(HexSlice("81 21 0001 00000002 00000003 11111111 ffffffff ffffffff ffffffff aa"));
    // Five bytes are padded to eight and follow a four-byte extension header, which exactly
    // replaces the twelve ff bytes and leaves aa as payload.
    packet.SetExtension(0x1234, FromHex("0102030405"));
    EXPECT_EQ(packet.GetExtensionId(), 0x1234);
    EXPECT_EQ(ToHex(packet.GetExtensionData()), "0102030405000000");
    EXPECT_EQ(ToHex(packet.GetPayload()), "aa");

    // Nine bytes pad to twelve and need 16 with the header, but only 13 follow the CSRC. The
    // header is still written, with length 3, so the packet becomes invalid while the old data
    // stays.
    packet.SetExtension(0x5678, Bytes(9, 0x77));
    EXPECT_FALSE(packet.IsValid());
    EXPECT_EQ(ToHex(packet.GetData().Sub(16)), "567800030102030405000000aa");
}

TEST(FecPacket, SettersKeepTheirNeighboursBits)
{
    FecPacket fec(ByteSlice::Filled(16, 0xFF));
    fec.SetDefaults();
    fec.SetPayloadType(0x21);
    fec.SetOffset(5);
    fec.SetNumberAssociated(4);
    EXPECT_EQ(ToHex(fec.GetData()), "ffffffffa1000000ffffffff40050400");
    // 65535 plus one offset of 5; the result is not wrapped to 16 bits.
    EXPECT_EQ(fec.GetAssociatedSeqNum(1), 65540u);
    // With four associated packets the highest index is 3, so index 9 gives 65535 + 3 * 5.
    EXPECT_EQ(fec.GetAssociatedSeqNum(9), 65550u);
}

// Fills up with zeros on the right; text longer than size would be cut.
Bytes Padded(std::string_view text, size_t size)
{
    Bytes bytes = FromText(text);
    bytes.resize(size);
    return bytes;
}

TEST(IpmxSenderReport, DescribesVideo)
{
    IpmxVideoSrPacket report;
    report.InitIpmxInfoBlock(IpmxVideoSrPacket::MEDIA_INFO_SIZE, 0xCAFE);
    report.SetVideoInfo(PictureInfo_t::ChromaFormat_e::Yuv422, 10, true, 1920, 1080, 30000, 1001, 74'175'824);

    // The length fields count 32-bit words. The report has 204 bytes, 51 words, and RTCP stores
    // one less, 0x32. The frame rate shares one word: 30000 shifted left by 10, plus 1001, is
    // 01d4c3e9.
    EXPECT_EQ(ToHex(report.GetData()),
              ToHex(Join({FromHex("80c80032 12345678 0000000000000000 0000cafe 0000000000000000 5831002b 02000001"),
                          Bytes(64), Padded("Sender", 12), FromHex("00030016"), Padded("YCbCr-4:2:2", 16),
                          FromHex("0ac00100"), Padded("NARROW", 12), Padded("BT709", 20), Padded("SDR", 16),
                          FromHex("07800438 01d4c3e9 00000000046bd550 00000000")})));
    EXPECT_EQ(report.GetLength(), 51u);
    // Three bytes are no complete RTCP header, so the type reads as 0 although its byte is there.
    EXPECT_EQ(RtcpPacket(HexSlice("80c800")).GetPacketType(), 0);
}

TEST(IpmxSenderReport, DescribesAudio)
{
    IpmxAudioSrPacket report;
    report.InitIpmxInfoBlock(IpmxAudioSrPacket::MEDIA_INFO_SIZE, 0);
    report.SetAudioInfo(2, 48000, 24, 6, 125, 47999, 99, "unused", 0xA, 0x1B);

    // The arguments 99 and "unused" leave no trace: the word before the text is 4, the text's size
    // in words. The last word joins 0xA with the low four bits of 0x1B.
    EXPECT_EQ(ToHex(report.GetData().Sub(112)), ToHex(Join({FromHex("00020009 0000bb80 1806007d 0000bb7f 00000004"),
                                                            Padded("SMPTE2110.(U0b)", 16), FromHex("000000ab")})));
    EXPECT_EQ(IpmxAudioSrPacket::ConvertOrderStringByChannelCount(2), "");
}

} // namespace
} // namespace Vyr::Test
