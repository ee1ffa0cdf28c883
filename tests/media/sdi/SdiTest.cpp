/*
 * Tests the way of a picture to the network stage by stage: SdiFormatter turns it into a 10-bit
 * raster, SdiFragmenter cuts the raster into numbered datagrams, and SdiOutputIpTransmit queues
 * and sends them. The references are made separately, by a slow bit-by-bit CRC, by ffmpeg and by
 * the bitstream library, so that an error in the code is not repeated in the expectation. Frame
 * counts and sequence numbers carry over from one frame to the next, and several tests depend on
 * that.
 */
#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/RandomPicture.h"

#include <vyr/media/sdi/SdiFile.h>
#include <vyr/media/sdi/SdiFormatter.h>
#include <vyr/media/sdi/SdiFragmenter.h>
#include <vyr/media/sdi/SdiOutputIpTransmit.h>

#include <bitstream/ietf/rtp.h>
#include <bitstream/smpte/2022_6_hbrmt.h>
#include <gtest/gtest.h>

#include <thread>

namespace Vyr::Test {
namespace {

using enum PictureInfo_t::PixelFormat_e;
using Words = std::vector<uint16_t>;

Picture SdiPicture(size_t width, size_t height, uint64_t numerator, uint64_t denominator = 1,
                   PictureInfo_t::PixelFormat_e format = Yuv420p)
{
    Picture picture = RandomPicture(width, height, format, 1);
    picture.SetFrameRate(numerator, denominator);
    return picture;
}

// One formatter takes the whole list, so its frame count runs on within a call and starts again
// with the next.
std::vector<SdiFrame_t> Format(std::vector<Picture> const& pictures)
{
    Collector<SdiFrame_t> frames;
    SdiFormatter formatter;
    formatter.Subscribe(frames);
    for (Picture const& picture : pictures)
        formatter.PutPicture(picture);
    return frames.Take();
}

/// Channel 0 is chroma, 1 luma.
Words WordsOf(ByteView raster, size_t channel)
{
    Words words;
    // A pair of words takes 20 bits, and a channel's words lie 20 bits apart. Offsets within a
    // byte are 0, 2, 4 or 6, so a word fits into two bytes and the shift never turns negative: the
    // luma word at bit 30 starts in byte 3 at offset 6 and needs no shift.
    for (size_t bit = 10 * channel; bit < 8 * raster.size(); bit += 20)
        words.push_back(LoadBe16(&raster[bit / 8]) >> (6 - bit % 8) & 0x3FF);
    return words;
}

/// The shift register of SMPTE ST 292-1: bits enter at stage 17, and the feedback also reaches stages 13 and 12.
uint32_t BitSerialCrc(std::span<uint16_t const> words, uint32_t crc = 0)
{
    for (uint16_t const word : words)
        for (int bit = 0; bit < 10; ++bit) {
            // Bits enter lowest first. The start value lets a caller continue a sum over a second
            // span, as is done for the end of one line and the start of the next.
            uint32_t const feedback = (crc ^ word >> bit) & 1;
            crc = crc >> 1 ^ feedback << 17 ^ feedback << (17 - 4) ^ feedback << (17 - 5);
        }
    return crc;
}

uint16_t Protect(uint32_t nineBits)
{
    // Bit 9 becomes the opposite of bit 8, which keeps the values 0 and 0x3FF out: 0 turns into
    // 0x200, and 0x1FF stays as it is. The input must be below 512.
    return static_cast<uint16_t>(nineBits & 0x100 ? nineBits : nineBits | 0x200);
}

// Samples and lines are totals with blanking included, and firstActive counts lines from 1.
struct RasterCase {
    size_t width, height, numerator, denominator, samples, lines, firstActive;
};

class SdiRaster : public testing::TestWithParam<RasterCase> {};

TEST_P(SdiRaster, HasItsTimingWordsCrcsAndBlanking)
{
    auto const [width, height, numerator, denominator, samples, lines, firstActive] = GetParam();
    auto const frames = Format({SdiPicture(width, height, numerator, denominator)});
    ASSERT_EQ(frames.size(), 1U);
    // A sample is one chroma and one luma word, 20 bits or 5/2 bytes, so 2200 by 1125 samples take
    // 6187500 bytes.
    ASSERT_EQ(frames[0].data.size(), samples * lines * 5 / 2);
    EXPECT_EQ(ToHex(frames[0].data.Sub(0, 10)), "fffff0000000000b62d8");

    for (size_t const channel : {0, 1}) {
        Words const words = WordsOf(frames[0].data, channel);
        auto const lineOf = [&, samples = samples](size_t number) {
            return std::span(words).subspan((number - 1) * samples, samples);
        };
        for (size_t number = 1; number <= lines; ++number) {
            bool const isActive = number >= firstActive && number < firstActive + height;
            Words expected{
                0x3FF, 0, 0, uint16_t(isActive ? 0x274 : 0x2D8), Protect(number % 128 * 4), Protect(number / 128 * 4)};
            uint32_t const crc =
                BitSerialCrc(expected, BitSerialCrc(lineOf(number > 1 ? number - 1 : lines).last(width)));
            expected.insert(expected.end(), {Protect(crc % 512), Protect(crc / 512)});
            // Zeros fill the blanking up to the four words that announce the active part. With
            // 2200 samples and 1920 pixels they start at 276, and the picture starts at 280.
            expected.resize(samples - width - 4, 0);
            expected.insert(expected.end(), {0x3FF, 0, 0, uint16_t(isActive ? 0x200 : 0x2AC)});
            // A blank line is checked to its end. On an active line the expectation stops where
            // the pixels begin, and the ffmpeg test below looks at those.
            if (!isActive)
                expected.resize(samples, 0);
            auto const actual = lineOf(number).first(expected.size());
            ASSERT_EQ(Words(actual.begin(), actual.end()), expected) << "line " << number << ", channel " << channel;
        }
    }
}

// The frame rate's numerator is part of the name because four cases share the height 720, and the
// names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(
    All, SdiRaster,
    testing::Values(RasterCase{1920, 1080, 30, 1, 2200, 1125, 42}, RasterCase{1280, 720, 60000, 1001, 1650, 750, 26},
                    RasterCase{1280, 720, 50, 1, 1980, 750, 26}, RasterCase{1280, 720, 30000, 1001, 3300, 750, 26},
                    RasterCase{1280, 720, 25, 1, 3960, 750, 26}),
    [](auto const& test) { return std::to_string(test.param.height) + "p" + std::to_string(test.param.numerator); });

TEST(SdiFormatter, FfmpegReadsTheActiveAreaBackWithoutReservedValues)
{
    Picture const picture = SdiPicture(1920, 1080, 60);
    ByteSlice const raster = Format({picture}).at(0).data;
    Bytes active;
    for (size_t line = 41; line < 1121; ++line)
        Append(active, raster.Sub(line * 5500 + 700, 4800));
    TempDir const dir;
    Bytes const decoded = FromText(CommandOutput("ffmpeg -v error -f bitpacked -pixel_format yuv422p10 -video_size "
                                                 "1920x1080 -i " +
                                                 Quote(dir.Write("active", active)) + " -f rawvideo -"));

    // 4:2:2 has two samples a pixel, and each takes two bytes at 10 bits.
    ASSERT_EQ(decoded.size(), 1920U * 1080 * 4);
    unsigned char const* sample = decoded.data();
    for (Picture::Channel_e const channel : Picture::CHANNELS)
        for (size_t row = 0; row < 1080; ++row) {
            size_t const sourceRow = channel == Picture::LUMA ? row : row / 2;
            for (int const source : picture.GetChannel(channel).Sub(sourceRow * picture.GetChannelLineSize(channel),
                                                                    picture.GetChannelWidth(channel))) {
                // The lowest and highest codes are reserved for timing words, so 8-bit 0 must
                // arrive as 4 and 255 as 1016; other values are simply multiplied by four.
                ASSERT_EQ(sample[0] | sample[1] << 8, 4 * std::clamp(source, 1, 254)) << channel << ", row " << row;
                sample += 2;
            }
        }
}

TEST(SdiFormatter, DropsWhatItCannotFormatAndCountsTheRest)
{
    Picture good = SdiPicture(1280, 720, 60);
    good.SetPts(Pcr(1234));
    LogCapture const log;
    // Six pictures that must be refused stand between two good ones, each for a reason of its own,
    // among them a size, a rate of 24 and a denominator of 0.
    auto const frames = Format({good, SdiPicture(720, 576, 25), SdiPicture(1920, 720, 60), SdiPicture(1280, 720, 24),
                                SdiPicture(1280, 720, 60, 0), SdiPicture(1280, 720, 60, 1, Nv12),
                                Picture(good.GetInfo(), Pcr(), false), good});

    EXPECT_EQ(log.Count("unsupported picture"), 6U);
    ASSERT_EQ(frames.size(), 2U);
    EXPECT_EQ(frames[0].frameCount, 1);
    // Refused pictures use up no frame number, so the second good one is number 2.
    EXPECT_EQ(frames[1].frameCount, 2);
    EXPECT_EQ(frames[1].pts.GetValue(), 1234U);
    EXPECT_EQ(frames[1].height, 720U);
    // The first frame is still held when the second is made, so its buffer must not be used again.
    EXPECT_NE(frames[0].data.data(), frames[1].data.data());
}

TEST(SdiFile, ReadsFromWhereItWasSent)
{
    TempDir const dir;
    EXPECT_FALSE(SdiFile(dir.Path("missing")).IsValid());
    SdiFile file(dir.Write("raster", FromHex("0102030405")));
    ByteSlice const buffer(4);
    ASSERT_TRUE(file.Seek(3));
    // Only two of the four bytes asked for are left after offset 3, and a short read reports what
    // it got.
    ASSERT_EQ(file.Read(buffer), 2U);
    EXPECT_EQ(ToHex(buffer.Sub(0, 2)), "0405");
    EXPECT_EQ(file.GetOffset(), file.GetSize());
}

TEST(HbrmtPacket, WritesWhatBitstreamWrites)
{
    using H = HbrmtPacket;
    HbrmtPacket packet({.rtpPadding = true});
    packet.SetVideoSourceFormat(true);
    packet.SetVideoSourceId(H::MediaHeaderSourceId_e::Protect);
    packet.SetFrameCount(0xC7);
    packet.SetTimeStampReference(H::MediaHeaderTimestampRef_e::LockedToUtc);
    packet.SetFecUsage(H::MediaHeaderFecUsage_e::ColumnAndRow);
    packet.SetClockFrequency(H::MediaHeaderClockFreq_e{13});
    packet.SetSmpteMapping(H::MediaHeaderMap_e::LevelBDualStream);
    packet.SetFrameStruct(H::MediaHeaderFrame_e::Hd1080Psf);
    packet.SetFrameRate(H::MediaHeaderFrate_e::Fps2398);
    packet.SetVideoSample(H::MediaHeaderSample_e::Yuv444_10Bit);
    packet.SetVideoTimestamp(0x8899AABB);
    packet.SetRtpEndOfVideoFrame(true);
    packet.SetRtpPayloadType(H::RtpHeaderPayloadType_e::Media);
    packet.SetRtpSequenceNumber(0xFEDC);
    packet.SetRtpTimestamp(0x11223344);
    packet.SetRtpSyncSource(0x55667788);

    // 12 bytes of RTP header, 8 of payload header, 4 of timestamp, and one byte beyond the packet
    // that must keep its ee. The first byte, a0, is RTP version 2 with the padding bit, and e2 is
    // the marker with payload type 98.
    Bytes expected = FromHex("a0e2fedc 11223344 55667788 00000000 00000000 00000000 ee");
    unsigned char* const header = &expected[RTP_HEADER_SIZE];
    smpte_hbrmt_set_video_source_format(header);
    smpte_hbrmt_set_video_source_id(header, 1);
    smpte_hbrmt_set_frame_count(header, 0xC7);
    smpte_hbrmt_set_reference_for_time_stamp(header, 2);
    smpte_hbrmt_set_fec(header, 2);
    smpte_hbrmt_set_clock_frequency(header, 13);
    smpte_hbrmt_set_map(header, 2);
    smpte_hbrmt_set_frame(header, 0x22);
    smpte_hbrmt_set_frate(header, 0x1B);
    smpte_hbrmt_set_sample(header, 2);
    smpte_hbrmt_set_timestamp(header, 0x8899AABB);

    ByteSlice const datagram = ByteSlice::Filled(25, 0xEE);
    // One byte short of the 24 needed: the call must fail before it writes anything.
    EXPECT_FALSE(packet.BuildNextPacket(datagram.Sub(0, 23)));
    EXPECT_EQ(datagram[0], 0xEE);
    ASSERT_TRUE(packet.BuildNextPacket(datagram));
    EXPECT_EQ(ToHex(datagram), ToHex(expected));

    packet.SetVideoSourceFormat(false);
    // Without a clock frequency the four timestamp bytes go, so 20 bytes are enough and 19 are
    // not. With the format flag off, the map, frame, rate and sample values set earlier must come
    // out as zeros.
    packet.SetClockFrequency(H::MediaHeaderClockFreq_e::NoTimestamp);
    EXPECT_FALSE(packet.BuildNextPacket(datagram.Sub(0, 19)));
    ASSERT_TRUE(packet.BuildNextPacket(datagram.Sub(0, 20)));
    EXPECT_EQ(ToHex(datagram.Sub(12, 8)), "01c7840000000000");
}

TEST(SdiFragmenter, CutsPadsAndNumbersAcrossFrames)
{
    // The sizes sit around the payload of 1376 bytes: exactly one, none, one byte more, and a full
    // 1080-line raster, which needs 4497. The first PTS exceeds 32 bits and is cut to 7. The third
    // frame has no valid PTS and is expected to repeat that 7.
    struct {
        size_t size;
        uint64_t height;
        Pcr pts;
        size_t datagramCount;
        unsigned frameCode;
        uint32_t timestamp;
    } const cases[] = {
        {1376, 720, Pcr(0x1'0000'0007), 1, 0x30, 7},
        {0, 720, Pcr(), 0, 0, 0},
        {1377, 1080, Pcr(), 2, 0x21, 7},
        {5500 * 1125, 1080, Pcr(450'000), 4497, 0x21, 450'000},
    };
    std::vector<Bytes> datagrams;
    SdiFragmenter fragmenter;
    fragmenter.Subscribe([&](ByteSlice const& datagram) { datagrams.push_back(ToBytes(datagram)); });
    // Both counters live outside the loop because neither may restart with a frame. The empty
    // frame takes a frame count but no sequence number.
    uint16_t sequenceNumber = 1;
    uint8_t frameCount = 0;
    for (auto const& [size, height, pts, datagramCount, frameCode, timestamp] : cases) {
        Bytes raster = RandomBytes(size);
        datagrams.clear();
        ASSERT_TRUE(fragmenter.FragmentFrame({++frameCount, ToSlice(raster), pts, 0, height}));
        ASSERT_EQ(datagrams.size(), datagramCount);

        Bytes payloads;
        for (Bytes& datagram : datagrams) {
            unsigned char* const rtp = datagram.data();
            ASSERT_TRUE(rtp_check_hdr(rtp));
            ASSERT_EQ(rtp_get_type(rtp), 0);
            ASSERT_EQ(rtp_get_seqnum(rtp), sequenceNumber++);
            ASSERT_EQ(rtp_get_timestamp(rtp), timestamp);
            // Comparing addresses finds the last datagram of the frame, the only one that may
            // carry the marker.
            ASSERT_EQ(rtp_check_marker(rtp), &datagram == &datagrams.back());
            unsigned char const* const header = rtp_payload(rtp);
            ASSERT_TRUE(smpte_hbrmt_check_video_source_format(header));
            ASSERT_EQ(smpte_hbrmt_get_frame_count(header), frameCount);
            ASSERT_EQ(smpte_hbrmt_get_clock_frequency(header), 0);
            ASSERT_EQ(smpte_hbrmt_get_frame(header), frameCode);
            ASSERT_EQ(smpte_hbrmt_get_frate(header), 0);
            ASSERT_EQ(smpte_hbrmt_get_sample(header), 1);
            Append(payloads, ByteView(datagram).subspan(RTP_HEADER_SIZE + HBRMT_HEADER_SIZE));
        }
        // The last datagram is filled up with 0xFF, so the 1377 bytes of the third case become
        // 2752.
        raster.resize(datagramCount * HBRMT_DATA_SIZE, 0xFF);
        EXPECT_TRUE(payloads == raster) << size;
    }
}

class SdiTransmit : public testing::Test {
protected:
    Bytes Receive(uint32_t timeoutMs = 30'000)
    {
        // Larger than the 1500 bytes the sender accepts, so an oversized datagram would show and
        // not be cut to fit. A timeout leaves the result empty.
        Bytes datagram(2000);
        datagram.resize(m_Receiver.Read(datagram, timeoutMs));
        return datagram;
    }

    Qen::CIpAddress const m_Loopback{"127.0.0.1"};
    // Port 0 lets the system choose a free port. The transmitter asks for that port in its own
    // initializer, so it has to be declared after the receiver.
    Qen::CDatagramReceive m_Receiver{m_Loopback, 0, {}, true};
    SdiOutputIpTransmit m_Transmit{m_Loopback, m_Receiver.GetPort()};
};

TEST_F(SdiTransmit, HoldsTheSenderBackWhileStoppedAndLosesNothing)
{
    m_Transmit.Start();
    LogCapture const log;
    EXPECT_FALSE(m_Transmit.Send(ByteSlice::Filled(1501, 1)));
    EXPECT_TRUE(log.Contains("Send(): Max datagram size exceeded!"));
    ASSERT_TRUE(m_Transmit.Send(ByteSlice::Filled(1500, 2)));
    ASSERT_EQ(Receive(), Bytes(1500, 2));

    m_Transmit.Stop();
    // Declared before the thread that counts with it, so it outlives that thread, which is joined
    // when the test ends.
    std::atomic<unsigned> queued = 0;
    std::jthread const sender([&] {
        // The seed is the index, so each datagram has its own content, and a lost or swapped one
        // is noticed on arrival.
        while (queued < 60 && m_Transmit.Send(ToSlice(RandomBytes(100, queued))))
            ++queued;
    });
    EXPECT_TRUE(WaitFor([&] { return queued >= 40; }));
    // The wait of 20 ms shows that nothing leaves while stopped, and also gives the sender time to
    // go past 40 if the full queue did not block it.
    EXPECT_EQ(Receive(20), Bytes());
    EXPECT_EQ(queued, 40U);

    m_Transmit.Start();
    // Reading makes room for the last 20 datagrams, and all 60 must arrive in order.
    for (unsigned index = 0; index < 60; ++index)
        ASSERT_EQ(Receive(), RandomBytes(100, index)) << index;
}

TEST_F(SdiTransmit, ReportsEachDatagramThatFailsAndGoesOn)
{
    LogCapture const log;
    // Nothing can be sent to port 0, so each write fails. Send still returns true, because it only
    // queues and the failure comes up later on the way out.
    SdiOutputIpTransmit transmit(m_Loopback, 0);
    transmit.Start();
    for (int count = 0; count < 100; ++count)
        ASSERT_TRUE(transmit.Send(ByteSlice::Filled(10, 0)));
    EXPECT_TRUE(WaitFor([&] { return log.Count("TransmitIpPacket(): Write Failed!") == 100; }));
}

} // namespace
} // namespace Vyr::Test
