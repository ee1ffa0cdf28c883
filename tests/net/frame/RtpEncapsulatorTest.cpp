#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/Rtp.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <vyr/net/frame/RtpEncapsulator.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

TEST(RtpNetEncapsulator, TsharkVerifiesFramesThatGrowAndShrinkUpToTheMtu)
{
    LogCapture log;
    Collector<EthFrame> output;
    RtpNetEncapsulator encapsulator;
    encapsulator.SubscribeEthFrame(output);
    encapsulator.ConfigureEncapsulator({.m_IpVersion = IP_VERSION_6,
                                        .m_SrcMac = Qen::CMacAddress("02:00:00:00:00:01"),
                                        .m_SrcIpV4 = Qen::CIpAddress("10.0.0.1"),
                                        .m_SrcPort = 4000,
                                        .m_DstMac = Qen::CMacAddress("01:00:5e:01:02:03"),
                                        .m_DstIpV4 = Qen::CIpAddress("239.1.2.3"),
                                        .m_DstPort = 5000});
    FieldRows expected;
    for (size_t const size : {12, 1472, 1473, 101}) {
        Bytes const packet = RtpBytes({}, RandomBytes(size - 12));
        encapsulator.AddPacket(RtpPacket(ToSlice(packet)), 1000 + size);
        if (size <= 1472)
            expected.push_back({std::to_string(42 + size), "02:00:00:00:00:01", "01:00:5e:01:02:03", "10.0.0.1",
                                "239.1.2.3", "0x00", "0x02", "255", "1", "4000", "5000", "0x0000", ToHex(packet)});
    }

    std::vector<Bytes> frames;
    for (EthFrame const& frame : output.Items())
        frames.push_back(ToBytes(frame.GetData()));
    EXPECT_EQ(TsharkFieldsOfFrames(frames, {"frame.len", "eth.src", "eth.dst", "ip.src", "ip.dst", "ip.dsfield",
                                            "ip.flags", "ip.ttl", "ip.checksum.status", "udp.srcport", "udp.dstport",
                                            "udp.checksum", "udp.payload"}),
              expected);
    EXPECT_EQ(output[2].GetTimestamp(), 1101u);
    EXPECT_TRUE(log.Contains("RTP packet too large (1473 bytes)"));
}

} // namespace
} // namespace Vyr::Test
