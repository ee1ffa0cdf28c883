/*
 * Checks the descriptor classes against literal bytes in both directions. Hex text is made into a
 * Descriptor, a typed class reads it, and the getters or the bytes it writes back are compared
 * with values worked out by hand. Input that is cut short must be refused, or give zero fields,
 * and in several cases must leave a message, so a LogCapture is set up before the call that logs.
 */
#include "support/LogCapture.h"
#include "ts/ModelFixtures.h"

#include <vyr/ts/descriptor/AudioDescriptors.h>
#include <vyr/ts/descriptor/CaDescriptor.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/descriptor/J2kVideoDescriptor.h>
#include <vyr/ts/descriptor/RegistrationDescriptor.h>
#include <vyr/ts/descriptor/ServiceDescriptor.h>
#include <vyr/ts/descriptor/ServiceLocationDescriptor.h>
#include <vyr/ts/descriptor/SubtitleDescriptors.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

TEST(DescriptorList, FindsByTagCountingFromOne)
{
    DescriptorList list;
    // The last descriptor announces four bytes but has three, so it is not valid.
    for (char const* hex : {"0a0101", "5200", "0a0102", "0a04010203"})
        list.AddDescriptor(HexDescriptor(hex));
    // The size is in bytes and includes the invalid descriptor: 3 + 2 + 3 + 5 = 13.
    EXPECT_EQ(list.GetSize(), 13u);
    EXPECT_EQ(list.DescriptorExists(0x0A), 2u) << "the last one is not valid";
    EXPECT_EQ(HexOf(list.GetDescriptor(0x0A, 2)), "0a0102");
    // Occurrences count from one while the index operator counts from zero, so 0, 3 and index 4
    // are each just outside the range and give an invalid descriptor.
    EXPECT_FALSE(list.GetDescriptor(0x0A, 0).IsValid() || list.GetDescriptor(0x0A, 3).IsValid() || list[4].IsValid());
    // Removal goes by zero-based index: 5200 leaves, the rest move down to 0 to 2, and index 3 no
    // longer exists.
    EXPECT_TRUE(list.RemoveDescriptor(1));
    EXPECT_FALSE(list.RemoveDescriptor(3));
    EXPECT_EQ(HexOf(list[1]), "0a0102");
}

TEST(AudioDescriptors, HoldExactlyThePresentFields)
{
    Ac3Descriptor ac3;
    EXPECT_EQ(HexOf(ac3.GetDescriptor()), "6a0100");
    ac3.SetBsid(8);
    // Setting a field also raises its flag, here 0x40, and the value follows the flag byte.
    EXPECT_EQ(HexOf(ac3.GetDescriptor()), "6a024008");
    // Of the flags 0x3f only 0x30 name fields, so two bytes are read; the low four bits and the
    // surplus 99 are not written back.
    EXPECT_EQ(HexOf(Ac3Descriptor(HexDescriptor("6a04 3f 01 02 99")).GetDescriptor()), "6a03300102");

    Eac3Descriptor eac3(HexDescriptor("7a03 89 44 01"));
    EXPECT_TRUE(eac3.GetMixInfoExists());
    EXPECT_EQ(eac3.GetComponentType(), 0x44);
    EXPECT_EQ(eac3.GetSubStream3(), 1);
    EXPECT_EQ(eac3.GetSubStream1(), 0);
    // The flags go from 0x89 to 0x91: 0x08 is cleared and 0x10 raised for the new field. Its value
    // 07 lands between the component type and the substream byte, because fields are written in
    // flag order and not in the order they were set.
    eac3.SetMixInfoExists(false);
    eac3.SetAsvc(7);
    EXPECT_EQ(HexOf(eac3.GetDescriptor()), "7a0491440701");

    Ac4Descriptor ac4;
    EXPECT_EQ(HexOf(ac4.GetDescriptor()), "7f0115");
    ac4.SetAc4ConfigVersion(2);
    EXPECT_EQ(HexOf(ac4.GetDescriptor()), "7f03154002");
    // Flags 0xc0 announce two fields, and the config version is the second, hence 6 and not 5.
    EXPECT_EQ(Ac4Descriptor(HexDescriptor("7f04 15 c0 05 06")).GetAc4ConfigVersion(), 6);
}

TEST(AudioDescriptors, LogWhatTheyCannotRead)
{
    LogCapture log;
    // Flags 0xf0 call for four bytes but three follow. The flags survive and the four fields are
    // zero, so no half-read value gets out.
    EXPECT_EQ(HexOf(Ac3Descriptor(HexDescriptor("6a04 f0 010203")).GetDescriptor()), "6a05f000000000");
    EXPECT_TRUE(log.Contains("Descriptor size too small."));
    Ac4Descriptor{HexDescriptor("7f01 16")};
    EXPECT_TRUE(log.Contains("Invalid extension tag for AC-4 descriptor: 0x16"));
    // The extension tag is right, but flag 0x80 announces a byte that is not there.
    Ac4Descriptor{HexDescriptor("7f02 15 80")};
    EXPECT_TRUE(log.Contains("too small for optional fields."));
}

TEST(ServiceDescriptor, AcceptsEmptyNamesAndRefusesCutOnes)
{
    LogCapture log;
    // After the service type come two names, each behind its length byte. The refused cases are,
    // in order: no second length, a first name that uses up the rest, a first length of 3 with two
    // bytes left, and a second length of 2 with one byte left.
    std::pair<char const*, bool> const cases[] = {{"4803 010000", true},    {"4804 01000141", true},
                                                  {"4802 0100", false},     {"4805 1903414243", false},
                                                  {"4804 01034142", false}, {"4804 01000241", false}};
    for (auto const& [hex, parses] : cases)
        EXPECT_EQ(ServiceDescriptor(HexDescriptor(hex)).Parse(), parses) << hex;
    EXPECT_TRUE(log.Contains("Descriptor size(5) is too small."));
}

TEST(ServiceDescriptor, CutsNamesThatDoNotFit)
{
    ServiceDescriptor service;
    service.SetServiceProvider(ToSlice(Bytes(200, 'p')));
    service.SetServiceName(ToSlice(Bytes(200, 'n')));
    ServiceDescriptor parsed(service.CreateDescriptor());
    ASSERT_TRUE(parsed.IsValid() && parsed.Parse());
    // A descriptor holds 255 bytes at most. The type and two length bytes take 3 and the service
    // name keeps its 200, which leaves 52 for the provider.
    EXPECT_EQ(ToText(parsed.GetServiceProvider()), std::string(52, 'p'));
    EXPECT_EQ(ToText(parsed.GetServiceName()), std::string(200, 'n'));
}

TEST(ServiceLocationDescriptor, BuildsAndParsesWholeElementsOnly)
{
    ServiceLocationDescriptor location;
    location.SetPcrPid(0x100);
    location.AddStream({StreamType_e::Ac3Audio, 0x104, HexSlice("656e67")});
    // Inserted at index 0, so the video stream comes before the audio stream that was added first.
    // Its empty language is written as three zero bytes.
    location.InsertStream({StreamType_e::Mpeg2Video, 0x101, {}}, 0);
    EXPECT_EQ(HexOf(location.CreateDescriptor()), "a10fe1000202e10100000081e104656e67");
    for (int i = 0; i < 50; ++i)
        location.AddStream({});
    // The PCR PID and the count take 3 bytes and an element takes 6, so 42 of the 52 elements fill
    // the 255 bytes exactly.
    EXPECT_EQ(location.CreateDescriptor().GetLength(), 255);

    LogCapture log;
    // The second element lacks its last byte. Parsing fails, but the first element, read before
    // the cut, stays available. The logged 16 includes the two bytes of tag and length.
    ServiceLocationDescriptor cut(HexDescriptor("a10e e100 02 02e101000000 81e104656e"));
    EXPECT_FALSE(cut.Parse());
    EXPECT_EQ(cut.GetStreamCount(), 1u);
    EXPECT_EQ(cut.GetStreamPid(0), 0x101);
    EXPECT_TRUE(log.Contains("Descriptor size(16) is too small."));
}

TEST(Descriptors, CaSubtitlesAndTeletextAreRead)
{
    LogCapture log;
    CaDescriptor ca(HexDescriptor("0906 0b00 e100 abcd"));
    ASSERT_TRUE(ca.Parse());
    // The PID is 0xe100 without its three reserved top bits.
    EXPECT_EQ(std::tuple(ca.GetCaSystemId(), ca.GetCaPid(), ToHex(ca.GetPrivateData())),
              std::tuple(0xB00u, 0x100u, "abcd"));
    EXPECT_FALSE(CaDescriptor(HexDescriptor("0903 0b00e1")).Parse());

    // Holds two entries of 8 bytes; getters without an index read the first.
    DvbSubtitlesDescriptor subtitles(HexDescriptor("5910 667261 10 0001 0002 656e67 20 0003 0004"));
    ASSERT_TRUE(subtitles.Parse());
    EXPECT_EQ(subtitles.GetLanguageCodeString(), "fra");
    EXPECT_EQ(std::tuple(subtitles.GetSubtitleType(), subtitles.GetCompositionPageId(), subtitles.GetAncillaryPageId()),
              std::tuple(0x10u, 1u, 2u));
    // Seven bytes, one short of a whole entry.
    EXPECT_FALSE(DvbSubtitlesDescriptor(HexDescriptor("5907 66726110000100")).Parse());

    // Two entries of 5 bytes and two bytes left over, which do not count as a page. In 08 the
    // upper five bits are type 1 and the lower three are magazine 0, which stands for 8.
    TeletextDescriptor teletext(HexDescriptor("560c 697461 08 88 646500 17 77 0000"));
    ASSERT_TRUE(teletext.Parse());
    EXPECT_EQ(teletext.GetPagesCount(), 2u);
    EXPECT_EQ(std::tuple(teletext.GetTeletextType(0), teletext.GetMagazineNumber(0), teletext.GetPageNumber(0)),
              std::tuple(1u, 8u, 0x88u));
    // The code is 646500, and the text stops at the zero byte.
    EXPECT_EQ(teletext.GetLanguageCodeString(1), "de");
    // An index past the last page gives 0.
    EXPECT_EQ(teletext.GetMagazineNumber(2), 0u);
}

TEST(Descriptors, RegistrationAndJpeg2000KeepTheirLayout)
{
    RegistrationDescriptor_t registration(HexDescriptor("0505 48455643 00"));
    // Only the four identifier bytes are written back, so the length drops from 5 to 4.
    EXPECT_EQ(HexOf(registration.CreateDescriptor()), "050448455643");
    EXPECT_FALSE(registration.ParseDescriptor(HexDescriptor("0503 484556")));
    // The failed parse has cleared the value read earlier.
    EXPECT_EQ(registration.formatIdentifier, 0u);

    Descriptor const descriptor = HexDescriptor("3218 0102 00000780 00000438 0bebc200 001312d0 03e9 7530 03 7f");
    J2kVideoDescriptor_t j2k(descriptor);
    EXPECT_EQ(std::tuple(j2k.horizontalSize, j2k.verticalSize, j2k.maxBitRate), std::tuple(1920u, 1080u, 200'000'000u));
    // The denominator 03e9 comes before the numerator 7530 in the bytes. In the last byte, 7f, the
    // top bit is still mode and the next one is interlaced video.
    EXPECT_EQ(std::tuple(j2k.frameRateNumerator, j2k.frameRateDenominator, j2k.stillMode, j2k.interlacedVideo),
              std::tuple(30000, 1001, false, true));
    EXPECT_EQ(HexOf(j2k.CreateDescriptor()), HexOf(descriptor));
    LogCapture log;
    // One byte less than the 24 that the layout takes.
    EXPECT_FALSE(j2k.ParseDescriptor(Descriptor(0x32, 23)));
    EXPECT_TRUE(log.Contains("J2k Desc: Too short: 23"));
}

} // namespace
} // namespace Vyr::Test
