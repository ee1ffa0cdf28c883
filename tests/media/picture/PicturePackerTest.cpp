/*
 * Packs random pictures with PicturePacker and compares the bytes with references that do not come
 * from the code path under test: ffmpeg reading the result back, the scalar path set against the
 * vector path, or a layout worked out by hand. Buffers start with a known pattern, so bytes that
 * must stay unwritten can be compared too. Refusals are checked by their log message as well as by
 * the return value.
 */
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/RandomPicture.h"

#include <vyr/media/picture/PicturePacker.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

using enum PictureInfo_t::PixelFormat_e;
using enum PicturePacker::Format_e;
using Format_e = PicturePacker::Format_e;

constexpr unsigned char UNTOUCHED = 0xA5;

// Each call makes a new slice, so a second Buffer of the same size serves as the picture of one
// that nobody has written to.
ByteSlice Buffer(size_t size)
{
    return ByteSlice::Filled(size, UNTOUCHED);
}

Bytes Pack(Picture const& picture, Format_e format, bool useVectorPath, bool interleave = false)
{
    // The last two flags are off here, which gives one whole frame; the field test further down
    // turns them on. The buffer has exactly the size the packer asks for.
    PicturePacker const packer(picture, format, useVectorPath, false, false);
    ByteSlice const frame = Buffer(packer.GetBufferSize());
    EXPECT_TRUE(packer.PackPicture(frame, interleave));
    return ToBytes(frame);
}

/// The picture as raw planar 4:2:2 of 8 or 10 bits.
Bytes AsPlanar422(Picture const& picture, unsigned bitDepth)
{
    bool const isWide = GetPictureBitDepth(picture.GetInfo()->pixelFormat.format) == 10;
    Bytes raw;
    for (Picture::Channel_e const channel : Picture::CHANNELS)
        for (size_t row = 0; row < picture.GetHeight(); ++row) {
            size_t const sourceRow = row * picture.GetChannelHeight(channel) / picture.GetHeight();
            ByteSlice const line = picture.GetChannel(channel).Sub(sourceRow * picture.GetChannelLineSize(channel));
            for (size_t x = 0; x < picture.GetChannelWidth(channel); ++x) {
                // Brings samples to 10 bits first, then drops what the target lacks. An 8-bit 0x80
                // becomes 0x200 and returns as 0x80, and a 10-bit 0x203 also ends as 0x80: the low
                // bits are cut, not rounded.
                unsigned const value = isWide ? line[2 * x] | line[2 * x + 1] << 8 : line[x] << 2;
                raw.push_back(static_cast<unsigned char>(value >> (10 - bitDepth)));
                if (bitDepth == 10)
                    raw.push_back(static_cast<unsigned char>(value >> 8));
            }
        }
    return raw;
}

/// Turns little-endian groups of five bytes into those of RFC 4175, which ffmpeg reads.
Bytes ToBigEndianGroups(Bytes groups)
{
    // The size must be a multiple of five, or the last copy would read past the end. Copying into
    // the low bytes of an integer relies on a little-endian host.
    for (size_t offset = 0; offset < groups.size(); offset += 5) {
        uint64_t little = 0;
        std::memcpy(&little, &groups[offset], 5);
        uint64_t big = 0;
        // Takes words from the low end and pushes them in from the right, so the first word ends
        // up highest: 1, 2, 3, 4 counted from the lowest bits become 1, 2, 3, 4 counted from the
        // highest.
        for (int word = 0; word < 4; ++word, little >>= 10)
            big = big << 10 | (little & 0x3FF);
        StoreBe<5>(&groups[offset], big);
    }
    return groups;
}

TEST(PicturePacker, FfmpegReadsEveryLayoutBack)
{
    struct {
        Format_e format;
        std::string input;
        unsigned bitDepth;
    } const layouts[] = {
        {CBYCRY_8BIT, "-f rawvideo -pixel_format uyvy422", 8},
        {YCBYCR_8BIT, "-f rawvideo -pixel_format yuyv422", 8},
        {CBYCRY_10BIT_PACKED, "-f bitpacked -pixel_format yuv422p10", 10},
        {V210, "-f v210", 10},
    };
    TempDir const dir;
    for (auto const& [format, input, bitDepth] : layouts) {
        SCOPED_TRACE(input);
        Bytes packed;
        Bytes expected;
        for (auto const source : {Yuv420p, Yuv422p, Yuv420p10, Yuv422p10}) {
            // 178 pixels are 29 groups of six and four left over, so v210 has to end its lines
            // with a partly used group.
            Picture const picture = RandomPicture(178, 6, source, 3);
            for (bool const useVectorPath : {false, true}) {
                // Four sources on two paths put eight frames into one file, so ffmpeg runs once
                // for each layout.
                Append(packed, Pack(picture, format, useVectorPath));
                Append(expected, AsPlanar422(picture, bitDepth));
            }
        }
        auto const path = dir.Write("packed", format == CBYCRY_10BIT_PACKED ? ToBigEndianGroups(packed) : packed);
        EXPECT_EQ(FromText(CommandOutput("ffmpeg -v error " + input + " -video_size 178x6 -i " + Quote(path) +
                                         " -f rawvideo -pix_fmt yuv422p" + (bitDepth == 10 ? "10le -" : " -"))),
                  expected);
    }
}

TEST(PicturePacker, BothPathsAgreeAtOddSizesAndIgnoreUnusedBits)
{
    // Running through all widths from 2 to 52 gives the vector path many different remainders to
    // finish, odd ones included.
    for (size_t width = 2; width <= 52; ++width)
        for (auto const source : {Yuv420p, Yuv420p10})
            for (auto const format : {CBYCRY_8BIT, CBYCRY_10BIT_PACKED, V210, YCBYCR_8BIT}) {
                Picture const picture = RandomPicture(width, 3, source);
                Bytes const expected = Pack(picture, format, false);
                // Odd indices are the high bytes of 10-bit samples, and 0xFC sets the six bits
                // above the sample in the first luma row. The expected bytes were packed before
                // this, so a packer that lets these bits through fails. For 8-bit sources the loop
                // does not run.
                for (size_t index = 1; source == Yuv420p10 && index < 2 * width; index += 2)
                    picture.GetChannel(Picture::LUMA)[index] |= 0xFC;
                ASSERT_EQ(Pack(picture, format, false), expected) << width;
                ASSERT_EQ(Pack(picture, format, true), expected) << width;
            }
}

TEST(PicturePacker, InterleavesTheHalvesOfAUhdLine)
{
    for (auto const source : {Yuv422p, Yuv422p10}) {
        Picture const picture = RandomPicture(3840, 2, source);
        Bytes const plain = Pack(picture, CBYCRY_10BIT_PACKED, false);
        Bytes expected;
        // A line is 3840 / 2 = 1920 groups of five bytes, 9600 in all, and its right half starts
        // at 4800. Groups are taken from the halves in turn, so the source offsets run 0, 4800, 5,
        // 4805 and so on.
        for (size_t line : {0, 9600})
            for (size_t group = 0; group < 960; ++group)
                for (size_t half : {0, 4800})
                    Append(expected, ByteView(plain).subspan(line + half + 5 * group, 5));
        EXPECT_EQ(Pack(picture, CBYCRY_10BIT_PACKED, false, true), expected);
        EXPECT_EQ(Pack(picture, CBYCRY_10BIT_PACKED, true, true), expected);
    }
}

TEST(PicturePacker, PutsLinesIntoFieldsAtTheAlignedStride)
{
    // 720 pixels make 360 groups of five bytes, 1800, and the next multiple of 64 is 1856.
    constexpr size_t LINE = 1800;
    constexpr size_t STRIDE = 1856;
    // The offset flag has an effect at 480 lines only: with height 5 it is set and still no line
    // is skipped.
    for (auto const& [height, offset480, skipped] :
         {std::tuple<size_t, bool, size_t>{5, true, 0}, {480, false, 0}, {480, true, 4}}) {
        Picture const picture = RandomPicture(720, height, Yuv422p);
        Bytes const frame = Pack(picture, CBYCRY_10BIT_PACKED, false);
        // With an odd height the first field has the extra line: 5 lines split into 3 and 2.
        ByteSlice const expected[] = {Buffer((height + 1) / 2 * STRIDE), Buffer(height / 2 * STRIDE)};
        ByteSlice const fields[] = {expected[0].Clone(), expected[1].Clone()};
        for (size_t row = skipped; row < height; ++row)
            std::copy_n(&frame[(row - skipped) * LINE], LINE, &expected[row % 2][row / 2 * STRIDE]);

        LogCapture const log;
        PicturePacker const packer(picture, CBYCRY_10BIT_PACKED, true, true, offset480);
        // One byte too few in either field is enough for a refusal, and each refusal logs once.
        EXPECT_FALSE(packer.PackPicture(fields[0].Sub(1), fields[1], false));
        EXPECT_FALSE(packer.PackPicture(fields[0], fields[1].Sub(1), false));
        EXPECT_EQ(log.Count("field buffers too small"), 2U);
        ASSERT_TRUE(packer.PackPicture(fields[0], fields[1], false));
        EXPECT_TRUE(fields[0] == expected[0] && fields[1] == expected[1]) << height;
    }
}

TEST(PicturePacker, FillsWhatThePictureDoesNotCoverWithBlack)
{
    Picture const picture = RandomPicture(2, 2, Yuv422p10);
    Bytes lines(12);
    unsigned char* starts[] = {&lines[8], &lines[4], &lines[0]};
    PicturePacker const packer(picture, CBYCRY_8BIT, true, false, false);
    Bytes const packed = Pack(picture, CBYCRY_8BIT, false);

    ASSERT_TRUE(packer.PackPicture(Qen::CSlice<unsigned char*>(starts, 3), false));
    EXPECT_EQ(ToHex(lines), "80108010" + ToHex(packed).substr(8) + ToHex(packed).substr(0, 8));
    // With fewer line starts than the picture has lines, the one line given is expected to be
    // black.
    ASSERT_TRUE(packer.PackPicture(Qen::CSlice<unsigned char*>(starts, 1), false));
    EXPECT_EQ(ToHex(lines).substr(16), "80108010");

    Bytes const v210 = Pack(picture, V210, true);
    ASSERT_EQ(v210.size(), 2U * 128);
    // The last group of a 128-byte line lies far beyond two pixels. Its first four bytes read as
    // 0x20010200, which holds the words 0x200, 0x040, 0x200 from the low end: chroma and luma
    // black in 10 bits.
    EXPECT_EQ(ToHex(ByteView(v210).last(16)), "00020120400008040002012040000804");
}

TEST(PicturePacker, RefusesWhatItCannotPackAndWritesNothing)
{
    Picture const good = RandomPicture(16, 2, Yuv422p);
    // The 2161 lines would not fit the buffer either, so the height has to be checked before the
    // size. The 40960 is four lines of 3840 / 6 * 16 bytes. A width of 3838 gives 1919 groups,
    // which cannot be halved.
    struct {
        Picture picture;
        Format_e format;
        bool interleave;
        char const* message;
    } const cases[] = {
        {RandomPicture(2, 2161, Yuv422p), V210, false, "Invalid Height: 2161"},
        {RandomPicture(3840, 4, Yuv422p), V210, false, "allocated buffers 32768, required buffer 40960"},
        {good, Format_e{4}, false, "unsupported bit depth and pixel format"},
        {RandomPicture(16, 2, Nv12), V210, false, "unsupported bit depth and pixel format"},
        {RandomPicture(16, 2, Yuv444p), V210, false, "unsupported bit depth and pixel format"},
        {RandomPicture(3840, 2, Yuv422p), V210, true, "cannot interleave"},
        {RandomPicture(3838, 2, Yuv422p), CBYCRY_10BIT_PACKED, true, "cannot interleave"},
        {RandomPicture(1, 2, Yuv422p), V210, false, "nothing to pack"},
        {Picture(good.GetInfo(), Pcr(), false), V210, false, "nothing to pack"},
    };
    for (auto const& [picture, format, interleave, message] : cases) {
        LogCapture const log;
        // The size is quoted in one of the expected messages, so both must change together.
        ByteSlice const frame = Buffer(32768);
        EXPECT_FALSE(PicturePacker(picture, format, true, false, false).PackPicture(frame, interleave)) << message;
        EXPECT_TRUE(log.Contains(message)) << message;
        EXPECT_TRUE(frame == Buffer(32768)) << message;
    }
}

} // namespace
} // namespace Vyr::Test
