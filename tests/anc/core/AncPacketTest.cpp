/*
 * Pins down how payload bytes become 10-bit words with parity and a checksum, how a frame rate is
 * looked up, and which fields count when packets or subtitle records are compared.
 */
#include <vyr/anc/core/AncCommon.h>
#include <vyr/anc/core/SubtitlePesData.h>

#include <gmock/gmock.h>

#include <vector>

namespace Vyr {
namespace {

using testing::ElementsAre;
using Values = std::vector<uint8_t>;

TEST(AncCommon, PacksParityWordsMostSignificantBitFirst)
{
    auto const vpid = AncCommon::BuildPacket(AncPacket_t::FEATURE_VPID, Pcr(), Values{0x81, 0x01, 0x00, 0x01});
    // 0x81 has an even number of set bits and becomes 0x281; 0x01 has an odd number and becomes
    // 0x101. Four such words fill 40 bits, five bytes.
    EXPECT_THAT(vpid.userDataWords, ElementsAre(0xA0, 0x50, 0x18, 0x01, 0x01));
    EXPECT_EQ(vpid.dataCount, 4);
    EXPECT_EQ(vpid.checksum, 0);

    auto const cdp = AncCommon::BuildPacket(AncPacket_t::FEATURE_CDP, Pcr(), Values{0x5A});
    EXPECT_THAT(cdp.userDataWords, ElementsAre(0x96, 0x80));
    EXPECT_EQ(cdp.checksum, 0x1BD); // 0x161 + 0x101 + 0x101 + 0x05A, modulo 0x200
}

TEST(AncCommon, ChecksumOfAnEmptyPacketCoversItsHeader)
{
    // Parity makes the words 0x161, 0x101 and 0x200. Their low nine bits add up to 0x062 modulo
    // 0x200, and bit 9 is the inverse of bit 8, hence 0x262.
    EXPECT_EQ(AncCommon::SetChecksum(0x61, 0x01, {}), 0x262);
    EXPECT_EQ(AncCommon::SetChecksum(0x41, 0x07, {}), 0x148);
}

TEST(AncCommon, KnowsAFrameRateOnlyByBothOfItsTerms)
{
    EXPECT_EQ(AncCommon::GetFrameRate(60000, 1001), AncCommon::FrameRate_e{7});
    EXPECT_EQ(AncCommon::GetFrameRate(25, 1), AncCommon::FrameRate_e{3});
    EXPECT_EQ(AncCommon::GetFrameRate(50, 2), AncCommon::FrameRate_e::Unknown);
}

TEST(AncPacket, ComparesContentButNeitherChecksumNorFeature)
{
    auto const build = [](Values const& values) {
        return AncCommon::BuildPacket(AncPacket_t::FEATURE_CDP, Pcr(), values);
    };
    auto other = build({1, 2});
    other.checksum = 0;
    other.feature = AncPacket_t::FEATURE_GENERIC;
    EXPECT_EQ(build({1, 2}), other);
    EXPECT_NE(build({1, 3}), other);
    // Time zero is a set time, so it differs from the unset one of Pcr().
    other.pts = Pcr(0);
    EXPECT_NE(build({1, 2}), other);
}

TEST(SubtitlePesData, ComparesTypeTimeAndContentButNotTheDts)
{
    auto const record = [](SubtitlePesData_t::SubtitleType_e type, uint8_t value, Pcr pts, Pcr dts) {
        ByteSlice payload(1);
        payload[0] = value;
        return SubtitlePesData_t{type, AccessUnit(payload, pts, dts)};
    };
    auto const caption = record(SubtitlePesData_t::SUBTITLE_CC, 7, Pcr(1), Pcr());
    EXPECT_EQ(caption, record(SubtitlePesData_t::SUBTITLE_CC, 7, Pcr(1), Pcr(5)));
    EXPECT_NE(caption, record(SubtitlePesData_t::SUBTITLE_CC, 8, Pcr(1), Pcr()));
    EXPECT_NE(caption, record(SubtitlePesData_t::SUBTITLE_CC, 7, Pcr(2), Pcr()));
    EXPECT_NE(caption, record(SubtitlePesData_t::SUBTITLE_TELETEXT, 7, Pcr(1), Pcr()));
}

} // namespace
} // namespace Vyr
