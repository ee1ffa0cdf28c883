/*
 * Draws DVB, teletext and caption subtitles over plain grey pictures and checks where and when the
 * drawing appears. Small builders make the subtitle records byte by byte, Screen::Put hands them
 * to the processor with a time, and Screen::At sends the grey picture through at a time of its own
 * and compares what comes out with what went in. The outcome is a box of changed bytes, so most
 * tests need no reference image. Effects of a record or of new settings are seen only through the
 * next picture sent.
 */
#include "support/Files.h"
#include "support/Paths.h"
#include "support/Pictures.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"

#include <vyr/media/display/DisplayAdapter.h>
#include <vyr/media/generate/PicturePainter.h>
#include <vyr/media/picture/PictureOverlayProcessor.h>

#include <gmock/gmock.h>

#include <bit>
#include <thread>

namespace Vyr::Test {
namespace {

using Kind = SubtitleOverlayInfo_t::SubtitleType_e;
using Format = PictureInfo_t::PixelFormat_e;
using Color = PicturePainter::Color_e;

constexpr uint64_t SECOND = Pcr::BASE_FREQUENCY;

// A half-open box: right and bottom lie one past the last changed byte. The start values make
// std::min and std::max work from the first hit on, and since a hit at x sets right to at least x
// + 1, a right of 0 can only mean that nothing was drawn.
struct Box_t {
    size_t left = SIZE_MAX, top = SIZE_MAX, right = 0, bottom = 0;

    bool IsEmpty() const { return right == 0; }
    bool operator==(Box_t const&) const = default;
};

/// An overlay processor that is shown one grey picture again and again.
struct Screen {
    // The cast relies on both enums listing the kinds in the same order, with the settings' values
    // one higher than those of the PES data.
    explicit Screen(SubtitleOverlayInfo_t const& settings, PictureInfo_t const& info = DescribePicture(720, 576))
        : grey(AllocatePicture(info)),
          type(static_cast<SubtitlePesData_t::SubtitleType_e>(int(settings.subtitleType) - 1))
    {
        PicturePainter().FillColor(grey, Color::Grey);
        processor.Subscribe([this](Picture const& picture) { shown = picture; });
        processor.SetSubtitleOverlayInfo(settings);
        // Sends one picture before any subtitle, so the processor already knows the picture format
        // when the first Put comes. A change of format drops subtitles, as a later test shows.
        At(0);
    }

    void Put(ByteView record, uint64_t time)
    {
        ByteSlice const buffer = ToSlice(record);
        processor.PutSubtitle({type, AccessUnit(buffer, Pcr(time, 0), Pcr())});
        // Wiping the bytes right after the call makes a test fail if the processor still reads the
        // caller's buffer later.
        std::ranges::fill(buffer, 0);
    }

    /// The bytes of the first plane that are drawn on at that time.
    Box_t At(uint64_t time)
    {
        grey.SetPts(Pcr(time, 0));
        processor.PutPicture(grey);
        // Delivery has to happen inside PutPicture, since shown is read straight after it.
        EXPECT_EQ(shown.GetPts(), grey.GetPts());
        Box_t box;
        ByteSlice const before = grey.GetChannel(Picture::LUMA);
        ByteSlice const after = shown.GetChannel(Picture::LUMA);
        size_t const lineSize = grey.GetChannelLineSize(Picture::LUMA);
        // If both slices start at the same address, the picture came through without a copy and
        // nothing was drawn, so the loop is skipped. Otherwise an index splits into row and byte:
        // with lines of 720 bytes, 360100 is row 500, byte 100. Rows only grow, so bottom needs no
        // std::max.
        for (size_t i = 0; after.data() != before.data() && i < after.size(); ++i)
            if (size_t const x = i % lineSize, y = i / lineSize; before[i] != after[i])
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), y + 1};
        return box;
    }

    Picture grey;
    // Declared before the processor, and so destroyed after it, because the subscribed lambda
    // writes here.
    Picture shown;
    SubtitlePesData_t::SubtitleType_e type;
    PictureOverlayProcessor processor;
};

/// Page 1, shown for five seconds: one region, filled with the default palette's red. By default 200x40 at 100,500.
Bytes DvbDisplaySet(std::string const& position = "0064 01f4", std::string const& size = "00c8 0028")
{
    // Each segment states its length after the page number, so position and size must stay four
    // bytes each: the page composition's 0008 is 05 0b 00 ff plus the position. The default
    // position 0064 01f4 reads as 100,500 and the size 00c8 0028 as 200x40.
    return FromHex("0f 10 0001 0008  05 0b  00 ff" + position +                      // page composition
                   "0f 11 0001 0010  00 0f" + size + "4b 00 00 13  0000 0000 f000" + // region composition
                   "0f 13 0001 000f  0000 01 0004 0004  11 10 00 f0  11 10 00 f0"    // object: one pixel a field
                   "0f 80 0001 0000  ff");                                           // end of display set
}

unsigned char WithParity(unsigned char c)
{
    // Makes the number of set bits odd by using bit 7, which must be clear on entry. 'H' is 0x48
    // with two bits set and becomes 0xC8, while 'C' is 0x43 with three and stays.
    return std::popcount(c) % 2 == 0 ? c | 0x80 : c;
}

/// A row of magazine 8, which begins with nibbles under Hamming 8/4 and goes on with text.
Bytes TeletextUnit(unsigned row, std::vector<unsigned> nibbles, std::string text)
{
    constexpr unsigned char HAMMING[] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                         0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};
    // The row number is split over two nibbles: its lowest bit goes to the top of the first, the
    // rest into the second. Row 22 gives 0 and 11. The other three bits of the first nibble stay
    // 0, which stands for magazine 8.
    nibbles.insert(nibbles.begin(), {(row & 1) << 3, row >> 1});
    // Nibbles and text share 42 bytes, so row 22 has room for 40 characters and a header with
    // eight nibbles of its own for 32. Longer text is cut off. The length byte 2c, 44, counts
    // these 42 and the two bytes e7 e4.
    text.resize(42 - nibbles.size(), ' ');
    Bytes unit = FromHex("03 2c e7 e4");
    // Reverses the bits of the byte, as teletext sends the lowest bit first: the product spreads
    // copies, the mask keeps each bit once, and the remainder adds them up, so 0x01 becomes 0x80.
    // The four bytes above are already in that order.
    auto const put = [&](unsigned char byte) { unit.push_back((byte * 0x0202020202ULL & 0x010884422010ULL) % 1023); };
    for (unsigned const nibble : nibbles)
        put(HAMMING[nibble]);
    for (char const c : text)
        put(WithParity(c));
    return unit;
}

/// Subtitle page 888 with boxed text in row 22, ended by the header of another page.
Bytes TeletextPage(std::string const& text)
{
    // The header's first two nibbles are the units and tens of the page. Code \x0b opens the box
    // and \x0a closes it, each sent twice. With an empty text the row has no box, so the page
    // shows nothing and serves to erase the one before.
    return Join({{0x10},
                 TeletextUnit(0, {8, 8, 0, 8, 0, 8, 3, 0}, ""),
                 FromHex("c3 02 0000"), // not teletext
                 TeletextUnit(22, {}, text.empty() ? "" : "    \x03\x0b\x0b" + text + "\x0a\x0a"),
                 TeletextUnit(0, {15, 15, 0, 0, 0, 0, 0, 0}, "")});
}

/// The cc_data for these pairs of bytes of one field.
Bytes CaptionData(std::string const& pairs, unsigned field = 0)
{
    // The low five bits hold the number of pairs, so one record can take 31 at most. PopOn("Hi")
    // is eight bytes, four pairs, and gives 0x44. An odd last character is left out of both the
    // count and the loop.
    Bytes data{static_cast<unsigned char>(0x40 | pairs.size() / 2), 0xFF};
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        Append(data, Bytes{static_cast<unsigned char>(0xFC | field), WithParity(pairs[i]), WithParity(pairs[i + 1])});
    return data;
}

/// Loads the text into the bottom row, and shows it.
std::string PopOn(std::string const& text, char control = 0x14)
{
    // Text of odd length would shift the closing code across two pairs, so callers pass an even
    // number of characters. The row code takes the even form of the control byte: 0x15 becomes
    // 0x14, while 0x1c stays.
    return std::string{control, 0x20, static_cast<char>(control & ~1), 0x72} + text + control + '\x2f';
}

TEST(SubtitleOverlay, ShowsADvbRegionInItsPlaceFromItsTimeToItsTimeOut)
{
    Screen screen({.subtitleType = Kind::DvbSubtitles}, DescribePicture(1440, 288));
    screen.Put(Join({FromHex("20 00"), DvbDisplaySet()}), 2 * SECOND);
    EXPECT_TRUE(screen.At(2 * SECOND - 1).IsEmpty());
    // The subtitle page is 720x576, so on 1440x288 the columns double and the rows halve: 100 to
    // 300 becomes 200 to 600, and 500 to 540 becomes 250 to 270. The start time is inclusive, and
    // the end, five seconds later, is exclusive.
    EXPECT_EQ(screen.At(2 * SECOND), (Box_t{200, 250, 600, 270}));
    EXPECT_FALSE(screen.At(7 * SECOND - 1).IsEmpty());
    EXPECT_TRUE(screen.At(7 * SECOND).IsEmpty());
}

TEST(SubtitleOverlay, PutsEachComponentInItsPlaceInEveryLayout)
{
    for (Format const format : {Format::Yuv420p, Format::Yuv422p10, Format::Yuv444p, Format::Nv12, Format::P010,
                                Format::Nv20, Format::Yuyv422, Format::Y210, Format::Rgb24}) {
        PictureInfo_t const info = DescribePicture(36, 28, 25, PictureInfo_t::ScanType_e::Progressive, format);
        Screen screen({.subtitleType = Kind::DvbSubtitles}, info);
        // The region is 728x584, eight more each way than the page, so that scaling leaves no grey
        // edge and the whole picture can be compared with a red one.
        screen.Put(DvbDisplaySet("0000 0000", "02d8 0248"), 0); // a little more than the page
        screen.At(0);
        Picture red = AllocatePicture(info);
        PicturePainter().FillColor(red, Color::Red);
        Bytes const expected = SamplesOf(red);
        Bytes const actual = SamplesOf(screen.shown);
        // In the deeper formats the even bytes are the low halves of little-endian samples, where
        // a rounding difference shows more, hence the wider tolerance.
        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_NEAR(actual[i], expected[i], GetPictureBitDepth(format) > 8 && i % 2 == 0 ? 3 : 1) << int(format);
    }
}

TEST(SubtitleOverlay, ShowsOnlyTheChosenPageOrChannel)
{
    // The DVB page is matched with pluginValue2, the teletext page with pluginValue1 and the
    // caption channel with pluginValue3. Without a number, teletext takes page 888 as it comes,
    // and captions take only what the 0x14 codes load on field 0.
    struct {
        SubtitleOverlayInfo_t settings;
        Bytes record;
        bool isShown;
    } const cases[] = {
        {{.subtitleType = Kind::DvbSubtitles, .pluginValue2 = 1}, DvbDisplaySet(), true},
        {{.subtitleType = Kind::DvbSubtitles, .pluginValue2 = 2}, DvbDisplaySet(), false},
        {{.subtitleType = Kind::Teletext}, TeletextPage("Hello"), true},
        {{.subtitleType = Kind::Teletext, .pluginValue1 = 888}, TeletextPage("Hello"), true},
        {{.subtitleType = Kind::Teletext, .pluginValue1 = 889}, TeletextPage("Hello"), false},
        {{.subtitleType = Kind::ClosedCaptions}, CaptionData(PopOn("Hi")), true},
        {{.subtitleType = Kind::ClosedCaptions}, CaptionData(PopOn("Hi", 0x1c)), false},
        {{.subtitleType = Kind::ClosedCaptions}, CaptionData(PopOn("Hi", 0x15), 1), false},
        {{.subtitleType = Kind::ClosedCaptions}, CaptionData("\x14\x25\x14\x2aHi"), false}, // text mode
        {{.subtitleType = Kind::ClosedCaptions, .pluginValue3 = 2}, CaptionData(PopOn("Hi", 0x1c)), true},
        {{.subtitleType = Kind::ClosedCaptions, .pluginValue3 = 3}, CaptionData(PopOn("Hi", 0x15), 1), true},
        {{.subtitleType = Kind::ClosedCaptions, .pluginValue3 = 3}, CaptionData("\x15\x25\x01\x03Hi", 1), false}, // XDS
        {{.subtitleType = Kind::None}, DvbDisplaySet(), false},
    };
    for (auto const& test : cases) {
        Screen screen(test.settings);
        screen.Put(test.record, 0);
        EXPECT_EQ(!screen.At(SECOND).IsEmpty(), test.isShown) << &test - cases;
    }
}

TEST(SubtitleOverlay, SetsTextNearTheBottomAndErasesIt)
{
    struct {
        Kind kind;
        Bytes shortText, longText, erase;
    } const cases[] = {
        {Kind::Teletext, TeletextPage("Hello"), TeletextPage("Hello to all of you"), TeletextPage("")},
        {Kind::ClosedCaptions, CaptionData(PopOn("Hello!")), CaptionData(PopOn("Hello to all of you!")),
         CaptionData("\x14\x2c")},
    };
    for (auto const& test : cases) {
        Screen screen({.subtitleType = test.kind});
        // Random records, from an empty one up to 19 * 19 = 361 bytes, must neither stop the
        // decoder nor leave anything that spoils the real subtitles after them.
        for (unsigned seed = 0; seed < 20; ++seed)
            screen.Put(RandomBytes(seed * seed, seed), 0);
        screen.Put(test.shortText, 1 * SECOND);
        screen.Put(test.longText, 2 * SECOND);
        screen.Put(test.erase, 3 * SECOND);
        // All three records are waiting by now, so each must appear at its own time and not when
        // it was put. An equal left edge shows that the longer text grows to the right only.
        Box_t const first = screen.At(1 * SECOND);
        Box_t const second = screen.At(2 * SECOND);
        EXPECT_GT(first.top, 450U);
        EXPECT_LT(first.bottom, 560U);
        EXPECT_EQ(second.left, first.left);
        EXPECT_GT(second.right, first.right + 150);
        EXPECT_TRUE(screen.At(3 * SECOND).IsEmpty());
    }
}

TEST(SubtitleOverlay, ReadsCaptionsThatComeInCodingOrder)
{
    auto const drawn = [](std::vector<size_t> const& order) {
        std::string const pairs = PopOn("Hi world");
        Screen screen({.subtitleType = Kind::ClosedCaptions});
        // Each picture carries one of the seven pairs. The times start 9000 ticks before the end
        // of the Pcr range and pass it at picture 3 (10800 - 9000 = 1800), so sorting has to cope
        // with the wrap as well as with the coding order.
        for (size_t const picture : order)
            screen.Put(CaptionData(pairs.substr(2 * picture, 2)), Pcr::BASE_RANGE - 9000 + picture * 3600);
        EXPECT_FALSE(screen.At(SECOND).IsEmpty());
        return SamplesOf(screen.shown);
    };
    EXPECT_TRUE(drawn({0, 3, 1, 2, 6, 4, 5}) == drawn({0, 1, 2, 3, 4, 5, 6}));
}

TEST(SubtitleOverlay, ShowsTheTeletextSubtitlesOfABroadcast)
{
    VYR_REQUIRE_CAPTURE("dvb-teletext.ts");
    std::vector<Bytes> records;
    for (Fragment const& fragment : FragmentsOf(ReadFile(CapturePath("dvb-teletext.ts")), 1068)) {
        // A valid PTS opens a new record, and fragments without one extend the last. The check for
        // an empty list gives a first fragment without PTS a record to go to, as back() needs one.
        if (fragment.GetPts().IsValid() || records.empty())
            records.emplace_back();
        Append(records.back(), fragment.GetData());
    }
    Screen screen({.subtitleType = Kind::Teletext}, DescribePicture(360, 288));
    size_t shownCount = 0;
    for (size_t index = 0; index < records.size(); ++index) {
        // The records get even, made-up times, one every 3600 ticks, and every 25th is looked at.
        screen.Put(records[index], index * 3600);
        if (index % 25 == 0)
            shownCount += !screen.At(index * 3600).IsEmpty();
    }
    EXPECT_GT(shownCount, 10U);
}

TEST(PictureOverlayProcessor, StartsAfreshWhenTheSettingsOrTheFormatChange)
{
    SubtitleOverlayInfo_t settings{.subtitleType = Kind::DvbSubtitles};
    Screen screen(settings);
    screen.Put(DvbDisplaySet(), 60 * SECOND); // on another time line
    // Setting equal values again must keep what has been put. The display set is stamped 60
    // seconds ahead of the pictures, yet is expected at time 0.
    screen.processor.SetSubtitleOverlayInfo(settings);
    EXPECT_FALSE(screen.At(0).IsEmpty());

    settings.pluginValue2 = 1;
    screen.processor.SetSubtitleOverlayInfo(settings);
    // Valid DVB bytes for the chosen page, but labelled teletext: the label decides, so they must
    // not be drawn. The changed settings have also removed the earlier region.
    screen.processor.PutSubtitle({SubtitlePesData_t::SUBTITLE_TELETEXT, {ToSlice(DvbDisplaySet()), Pcr(), Pcr()}});
    EXPECT_TRUE(screen.At(0).IsEmpty());
    screen.Put(DvbDisplaySet(), 0);
    EXPECT_FALSE(screen.At(0).IsEmpty());

    // Nothing but the frame rate differs, and that alone must drop the subtitle on show.
    screen.grey.SetFrameRate(50, 1);
    EXPECT_TRUE(screen.At(0).IsEmpty());
}

TEST(DisplayAdapter, DrawsSubtitlesOnTheConvertedPicture)
{
    Picture grey = AllocatePicture(DescribePicture(64, 36), Pcr(0));
    PicturePainter().FillColor(grey, Color::Grey);
    Picture shown;
    DisplayAdapter adapter({});
    adapter.SubscribePicture([&](Picture const& picture) { shown = picture; });
    adapter.SetDisplayFormat(DisplayFormat_e::Hd720p25, {});
    adapter.SetSubtitleOverlayInfo({.subtitleType = Kind::DvbSubtitles});
    adapter.PutPicture(grey);
    adapter.PutSubtitle({SubtitlePesData_t::SUBTITLE_DVB, {ToSlice(DvbDisplaySet()), Pcr(0), Pcr()}});
    adapter.PutPicture(grey);

    ASSERT_EQ(shown.GetHeight(), 720U);
    auto const luma = [&](size_t x, size_t y) {
        return shown.GetChannel(Picture::LUMA)[y * shown.GetChannelLineSize(Picture::LUMA) + x];
    };
    // On 1280x720 the region's rows 500 to 540 of 576 become 625 to 675, and its columns 100 to
    // 300 of 720 become about 178 to 533. So row 600 is still grey and row 650 is inside.
    EXPECT_EQ(luma(300, 600), 126);
    EXPECT_EQ(luma(300, 650), 63); // red, by ITU-R BT.709
}

TEST(PictureOverlayProcessor, DeliversEveryPictureWhileAnotherThreadReconfiguresIt)
{
    Screen screen({.subtitleType = Kind::DvbSubtitles}, DescribePicture(72, 58));
    // Declared after screen, so it is joined before the screen goes away. This thread uses only
    // the type and the processor, and leaves grey to the main thread.
    std::jthread const other([&] {
        for (uint16_t round = 0; round < 100; ++round) {
            // The round number makes the settings differ in each call, so none can be passed over
            // as unchanged.
            screen.processor.SetSubtitleOverlayInfo({.subtitleType = Kind::DvbSubtitles, .pluginValue4 = round});
            screen.Put(DvbDisplaySet(), 0);
        }
    });
    for (uint64_t time = 0; time < 300; ++time)
        screen.At(time);
}

} // namespace
} // namespace Vyr::Test
