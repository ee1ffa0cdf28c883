/*
 * Checks audio elementary stream parsing by encoding generated sound with ffmpeg, feeding it
 * through a defragmenter and data extractor pair, and comparing what comes out with ffprobe's
 * answers. Tables of encodings drive the parameterised tests. The framing tests cut the stream
 * into pieces of several sizes, or damage it, and look at the frames. The timing tests wrap frames
 * in PES packets, run an undamaged chain as the reference, and check that frames surviving in a
 * damaged chain keep the reference's times. Seeds are fixed, so a failure repeats.
 */
#include "es/audio/AudioChain.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Witness.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/aac/Loas.h>
#include <vyr/es/audio/Eac3.h>
#include <vyr/es/audio/Mpeg2Audio.h>
#include <vyr/es/audio/Smpte302.h>

#include <gmock/gmock.h>

#include <functional>
#include <numeric>
#include <random>

namespace Vyr::Test {
namespace {

using namespace testing;
using enum AudioCodecInfo_t::ChannelConfig_e;
using enum AudioCodecInfo_t::MpegLayer_e;

/// Changes the length that a frame's header announces.
using DamageLength = void (*)(unsigned char* header);

void LongestAdts(unsigned char* header) // frame_length 8191
{
    // The 13 bits of the length are the low two of byte 3, all of byte 4 and the top three of byte
    // 5. Setting them with OR leaves the neighbouring fields as they were.
    header[3] |= 0x03;
    header[4] = 0xFF;
    header[5] |= 0xE0;
}

void LongestLoas(unsigned char* header) // audioMuxLengthBytes 8191
{
    // Here the 13 bits are the low five of byte 1 and all of byte 2, so the sync bits at the top
    // of byte 1 survive.
    header[1] |= 0x1F;
    header[2] = 0xFF;
}

void OtherMpegBitrate(unsigned char* header) // bitrate_index 1, or 14 where it was 1
{
    // The low nibble, with sampling rate and padding, is kept, so that only the length computed
    // from the bitrate changes: 0xE4 becomes 0x14, and 0x14 becomes 0xE4.
    header[2] = static_cast<unsigned char>((header[2] & 0x0F) | ((header[2] >> 4) == 1 ? 0xE0 : 0x10));
}

void OtherAc3FrameSize(unsigned char* header) // frmsizecod 2, or 35 where it was less than 4
{
    // The top two bits hold the sampling rate and stay. Codes 2 and 3 stand for the same bitrate,
    // so writing 2 over either could leave the length as it was; codes below 4 therefore become
    // 35.
    header[4] = static_cast<unsigned char>((header[4] & 0xC0) | ((header[4] & 0x3F) < 4 ? 35 : 2));
}

void LongEac3(unsigned char* header) // frmsiz 2046
{
    // The field has 11 bits, three here and eight in the next byte: 0x7FE is 2046. It counts
    // 16-bit words less one, so the header announces 2047 * 2 = 4094 bytes.
    header[2] |= 0x07;
    header[3] = 0xFE;
}

// One row of the framing tests: how to encode, which chain to parse with, and what the chain must
// report. damageLength gets a pointer to the first byte of a frame inside the stream and edits it
// in place.
struct Encoding {
    std::string name;
    std::unique_ptr<AudioChain> (*makeChain)();
    std::string arguments;
    AudioCodecInfo_t::ChannelConfig_e layout;
    AudioCodecInfo_t::MpegLayer_e layer = None;
    DamageLength damageLength = nullptr;
};

// These are plain function pointers, so a test can build a fresh chain from a row and also compare
// pointers to learn which format it has, as is done for LOAS. AC-3 and E-AC-3 rows share one
// chain.
constexpr auto ADTS = AudioChain::Of<AdtsDefragmenter, AdtsDataExtractor>;
constexpr auto LOAS = AudioChain::Of<LoasDefragmenter, LoasDataExtractor>;
constexpr auto MPEG = AudioChain::Of<Mpeg2AudioDefragmenter, Mpeg2AudioDataExtractor>;
constexpr auto EAC3 = AudioChain::Of<Eac3Defragmenter, Eac3DataExtractor>;

// Without a Xing frame and an ID3 tag the file holds nothing but audio frames, as the comparison
// of joined payloads with the whole file needs. The leading space lets it be appended to other
// arguments. It must be defined before the tables that use it, since they are initialised in order
// of definition.
std::string const BARE_MP3 = " -c:a libmp3lame -write_xing 0 -id3v2_version 0 -f mp3";

// The names become test names, so they have to be unique within the table and consist of letters
// and digits.
Encoding const ENCODINGS[] = {
    {"Adts44kMono", ADTS, "-ar 44100 -ac 1 -c:a aac -f adts", Mono, None, LongestAdts},
    {"Adts48k51", ADTS, "-ac 6 -c:a aac -aac_coder fast -f adts", Front3Rear2, None, LongestAdts},
    {"Loas24k", LOAS, "-ar 24000 -ac 2 -c:a aac -f latm", Stereo, None, LongestLoas},
    {"Loas48k", LOAS, "-ac 1 -c:a aac -f latm", Mono, None, LongestLoas},
    {"Mpeg1Layer2", MPEG, "-ac 2 -c:a mp2 -b:a 384k -f mp2", Stereo, Mpeg1Layer2, OtherMpegBitrate},
    {"Mpeg2Layer2", MPEG, "-ar 22050 -ac 1 -c:a mp2 -b:a 48k -f mp2", Mono, Mpeg2Layer2, OtherMpegBitrate},
    {"Mpeg1Layer3", MPEG, "-ar 44100 -ac 2 -q:a 4" + BARE_MP3, Stereo, Mpeg1Layer3, OtherMpegBitrate},
    {"Mpeg2Layer3", MPEG, "-ar 22050 -ac 1 -b:a 64k" + BARE_MP3, Mono, Mpeg2Layer3, OtherMpegBitrate},
    {"Ac3At48k", EAC3, "-ac 6 -c:a ac3 -b:a 384k -f ac3", Front3Rear2, None, OtherAc3FrameSize},
    {"Ac3At44k", EAC3, "-ar 44100 -ac 2 -c:a ac3 -b:a 192k -f ac3", Stereo, None, OtherAc3FrameSize},
    {"Ac3At32k", EAC3, "-ar 32000 -ac 1 -c:a ac3 -b:a 64k -f ac3", Mono, None, OtherAc3FrameSize},
    {"Eac3", EAC3, "-ac 2 -c:a eac3 -b:a 128k -f eac3", Stereo, None, LongEac3},
    {"Eac3ShortFrames", EAC3, "-ac 6 -c:a eac3 -b:a 1536k -f eac3", Front3Rear2, None, LongEac3},
};

// GoogleTest constructs the fixture anew for each test. Members are initialised in order of
// declaration, so m_Path has to stay ahead of the two that read the file.
class AudioFraming : public TestWithParam<Encoding> {
protected:
    std::string const m_Path = Ffmpeg("-f lavfi -i anoisesrc=d=1.2:c=pink:seed=1 " + GetParam().arguments, "bin");
    Bytes const m_Stream = ReadFile(m_Path);
    std::vector<int64_t> const m_Sizes = FfprobeNumbers(m_Path, "packet=size");
    LogCapture m_Log;
};

TEST_P(AudioFraming, MatchesFfprobeHoweverTheStreamIsCut)
{
    auto const samples = FfprobeNumbers(m_Path, "frame=nb_samples");
    auto const rate = FfprobeNumbers(m_Path, "stream=sample_rate").at(0);
    auto const channels = FfprobeNumbers(m_Path, "stream=channels").at(0);
    // Total bits divided by the duration, which is all samples over the rate. The 8.0 makes the
    // whole expression floating point.
    auto const meanBitrate = 8.0 * m_Stream.size() * rate / std::reduce(samples.begin(), samples.end());

    // Single bytes split every header, 184 is the payload of a transport packet without adaptation
    // field, and the last size hands over everything at once. The results must not depend on the
    // choice.
    for (size_t pieceSize : {size_t{1}, size_t{184}, m_Stream.size()}) {
        SCOPED_TRACE(pieceSize);
        auto const chain = GetParam().makeChain();
        chain->Feed(m_Stream, Pts(1000), pieceSize);
        chain->Feed(Bytes{0}); // a stray byte, which closes the last time slice of AC-3

        // Stops the test on a mismatch, as the checks below index into the results.
        ASSERT_EQ(chain->Sizes(), m_Sizes);
        EXPECT_TRUE(Join(chain->Payloads()) == m_Stream);
        EXPECT_EQ(chain->SampleCounts(), samples);
        // The format must be announced once for the whole stream, not again with each frame.
        ASSERT_EQ(chain->infos.Count(), 1U);
        EXPECT_EQ(chain->infos[0].sampleRate, rate);
        EXPECT_EQ(chain->infos[0].GetChannelCount(), channels);
        EXPECT_EQ(chain->infos[0].channelConfig, GetParam().layout);
        EXPECT_EQ(chain->infos[0].mpegLayer, GetParam().layer);
        // The first report can rest on the first frame alone, so it is exact: 1152 bytes with 1152
        // samples at 48 kHz give 1152 * 8 * 48000 / 1152 = 384000. The last one needs to be only
        // within a tenth of the mean, as frame sizes may vary.
        EXPECT_EQ(chain->bitrates[0], m_Sizes[0] * 8 * rate / samples[0]);
        EXPECT_NEAR(chain->bitrates.Items().back(), meanBitrate, meanBitrate / 10);

        // The whole stream has one PTS, so the time at index 10 is extrapolated, and LOAS frames
        // get none. The ticks of a frame are cut to an integer before the multiplication: 1024
        // samples at 44.1 kHz last 2089 ticks, which gives 1000 + 20890 = 21890, where rounding
        // only at the end would give 21897.
        int64_t const tenthTime = GetParam().makeChain == LOAS ? -1 : 1000 + 10 * (samples[0] * 90000 / rate);
        EXPECT_EQ(chain->Times()[0], 1000);
        EXPECT_EQ(chain->Times()[10], tenthTime);
    }
    // An undamaged stream must not cause a single log line, whichever way it was cut.
    EXPECT_THAT(m_Log.Lines(), IsEmpty());
}

TEST_P(AudioFraming, RecoversFromDamage)
{
    std::mt19937 random(1);
    // One chain lives through all rounds, so whatever state the damage leaves behind is carried
    // into the final, undamaged pass.
    auto const chain = GetParam().makeChain();
    for (int round = 0; round < 10; ++round) {
        auto damaged = m_Stream;
        // Gaps between overwritten bytes are 1 to 30 in the first round and 1 to 300 in the last,
        // so both dense and sparse damage occur. The first byte is hit in every round.
        for (size_t at = 0; at < damaged.size(); at += 1 + random() % (30 * (round + 1)))
            damaged[at] = static_cast<unsigned char>(random());
        chain->Feed(damaged, Pts(0), 184);
    }
    // The length fields of ADTS and LOAS reach 8191, and LOAS adds 3 header bytes for 8194 in all,
    // so 8200 zeros outlast either.
    chain->Feed(Bytes(8200)); // the end of any frame that the damage announced
    // Drops the units gathered so far, so that the sizes below are those of the undamaged pass
    // alone.
    chain->units.Take();

    chain->Feed(m_Stream);
    chain->Feed(Bytes{0});
    EXPECT_EQ(chain->Sizes(), m_Sizes);
    EXPECT_THAT(chain->SampleCounts(), Each(Gt(0)));
    EXPECT_EQ(chain->infos.Items().back().channelConfig, GetParam().layout);
}

/// Whether every frame that came out is a frame of the stream, in order.
bool AreFramesOf(std::vector<Bytes> const& frames, Bytes const& stream, std::vector<int64_t> const& sizes)
{
    // offset is where the frame described by *size starts, and the two must move together. The
    // sizes must not add up to more than the stream holds.
    size_t offset = 0;
    auto size = sizes.begin();
    for (auto const& frame : frames) {
        // Passes over frames that were lost. With sizes 3, 4 and 5 and the second frame missing,
        // the search for the third moves offset from 3 to 7. Reaching the end means that a frame
        // came out which is not in the stream, or is out of order.
        for (; size != sizes.end() && !std::ranges::equal(frame, ByteView(stream).subspan(offset, *size)); ++size)
            offset += *size;
        if (size == sizes.end())
            return false;
        // Steps past the match, so that one frame of the stream cannot account for two that came
        // out.
        offset += *size++;
    }
    return true;
}

TEST_P(AudioFraming, ADamagedLengthCostsAtMostTwoFrames)
{
    // The stream is fed twice below, once damaged and once intact, so the expected sizes are
    // doubled too.
    auto sizes = m_Sizes;
    sizes.insert(sizes.end(), m_Sizes.begin(), m_Sizes.end());
    for (size_t damaged : {size_t{1}, size_t{10}, m_Sizes.size() - 2}) {
        auto stream = m_Stream;
        // The sum of the sizes before a frame is its offset, so for 1 the header edited is the one
        // right after the first frame.
        GetParam().damageLength(&stream[std::reduce(m_Sizes.begin(), m_Sizes.begin() + damaged)]);
        for (size_t pieceSize : {size_t{184}, stream.size()}) {
            SCOPED_TRACE(std::to_string(damaged) + " in " + std::to_string(pieceSize));
            auto const chain = GetParam().makeChain();
            chain->Feed(stream, Pts(0), pieceSize);
            chain->Feed(m_Stream, Pts(0), pieceSize); // the broadcast goes on
            chain->Feed(Bytes{0});
            // Adding 2 on the left avoids a subtraction of unsigned numbers that could wrap.
            EXPECT_GE(chain->units.Count() + 2, sizes.size());
            EXPECT_TRUE(AreFramesOf(chain->Payloads(), Join({stream, m_Stream}), sizes));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, AudioFraming, ValuesIn(ENCODINGS), [](auto const& info) { return info.param.name; });

// Gives each frame a buffer of its own, so that a test can edit, shorten or lengthen one without
// moving the others. The sizes must fit within the stream.
std::vector<Bytes> SplitFrames(Bytes const& stream, std::vector<int64_t> const& sizes)
{
    std::vector<Bytes> frames;
    for (size_t offset = 0; int64_t const size : sizes) {
        frames.push_back(ToBytes(ByteView(stream).subspan(offset, static_cast<size_t>(size))));
        offset += static_cast<size_t>(size);
    }
    return frames;
}

void LongerAdts(Bytes& frame) // frame_length 100 more
{
    // Reads the 13-bit length, adds 100 and writes it back around the neighbouring bits. A length
    // of 400 becomes 500: byte 4 is 500 >> 3 = 62, and the top three bits of byte 5 hold 500 & 7 =
    // 4. The sum must stay below 8192, or it would spill into the fields above it in byte 3.
    unsigned const length = ((frame[3] & 0x03U) << 11 | frame[4] << 3 | frame[5] >> 5) + 100;
    frame[3] = static_cast<unsigned char>((frame[3] & 0xFC) | length >> 11);
    frame[4] = static_cast<unsigned char>(length >> 3);
    frame[5] = static_cast<unsigned char>((frame[5] & 0x1F) | length << 5);
}

// damageLength takes the whole frame here, not a header pointer, so that it has the same type as
// the damages that change the frame's size.
struct Impairment {
    std::string name;
    std::unique_ptr<AudioChain> (*makeChain)();
    std::string arguments;
    void (*damageLength)(Bytes& frame);
};

Impairment const IMPAIRMENTS[] = {
    {"AdtsLonger", ADTS, "-ac 2 -c:a aac -f adts", LongerAdts},
    {"AdtsLongest", ADTS, "-ac 2 -c:a aac -f adts", [](Bytes& frame) { LongestAdts(frame.data()); }},
    {"LatmLongest", LOAS, "-ac 2 -c:a aac -f latm", [](Bytes& frame) { LongestLoas(frame.data()); }},
    {"Ac3OtherSize", EAC3, "-ac 6 -c:a ac3 -b:a 384k -f ac3", [](Bytes& frame) { OtherAc3FrameSize(frame.data()); }},
    {"Mpeg1Layer2OtherRate", MPEG, "-ac 2 -c:a mp2 -b:a 384k -f mp2",
     [](Bytes& frame) { OtherMpegBitrate(frame.data()); }},
};

/// The time of each frame of a stream that begins at 1000, at 90 kHz.
std::vector<int64_t> ProbedTimes(std::string const& path)
{
    auto const samples = FfprobeNumbers(path, "frame=nb_samples");
    auto const rate = FfprobeNumbers(path, "stream=sample_rate").at(0);
    std::vector<int64_t> times;
    for (int64_t sum = 0; int64_t const count : samples) {
        // Scaling the running sum keeps rounding errors from adding up. With 1024 samples at 44.1
        // kHz the times are 1000, 3089 and 5179, so the steps alternate between 2089 and 2090
        // ticks.
        times.push_back(1000 + sum * 90000 / rate);
        sum += count;
    }
    return times;
}

class AudioTimes : public TestWithParam<Impairment> {};

// ISO/IEC 13818-1, 2.4.3.7: a PTS belongs to the first access unit that begins in its PES packet.
TEST_P(AudioTimes, EveryFrameThatSurvivesDamageKeepsItsTime)
{
    std::string const path = Ffmpeg("-f lavfi -i anoisesrc=d=2:c=pink:seed=3 " + GetParam().arguments, "bin");
    auto const frames = SplitFrames(ReadFile(path), FfprobeNumbers(path, "packet=size"));
    auto const times = ProbedTimes(path);
    // One kind falsifies the length and keeps the bytes, one loses bytes, and one adds some that
    // start with twelve set bits, as an ADTS sync word does.
    std::pair<char const*, void (*)(Bytes&)> const damages[] = {
        {"length", GetParam().damageLength},
        {"cut in half", [](Bytes& frame) { frame.resize(frame.size() / 2); }},
        {"stray bytes before", [](Bytes& frame) { frame.insert(frame.begin(), {0xFF, 0xF1, 0x0B}); }},
    };

    std::mt19937 random(1);
    for (size_t perPes = 1; perPes <= 3; ++perPes) {
        auto const clean = GetParam().makeChain();
        clean->FeedInPes(frames, times, perPes);
        ASSERT_EQ(clean->units.Count(), frames.size()); // the last one too
        for (auto const& [kind, damage] : damages) {
            for (int round = 0; round < 8; ++round) {
                // Not the second frame: the first, with none before it, is taken only when the next one agrees.
                size_t const index = 2 + random() % (frames.size() - 2);
                SCOPED_TRACE(std::string(kind) + " at " + std::to_string(index) + ", " + std::to_string(perPes) +
                             " to a PES packet");
                auto damaged = frames;
                damage(damaged[index]);
                auto const impaired = GetParam().makeChain();
                impaired->FeedInPes(damaged, times, perPes);
                EXPECT_GE(impaired->units.Count() + 2, frames.size());
                // The reference is the undamaged chain, not the probed times, because extrapolated
                // times may differ from those by some ticks and LOAS frames may have none.
                EXPECT_TRUE(KeepsTimesOf(*impaired, *clean));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, AudioTimes, ValuesIn(IMPAIRMENTS), [](auto const& info) { return info.param.name; });

/// Damages the sync word at the start of a frame.
using DamageSync = void (*)(Bytes& frame);

// Both kinds keep the size of the frame, so all later frame offsets still hold. Each one undoes
// itself when applied twice.
std::pair<char const*, DamageSync> const SYNC_DAMAGES[] = {
    {"first byte", [](Bytes& frame) { frame[0] = static_cast<unsigned char>(~frame[0]); }},
    {"second byte", [](Bytes& frame) { frame[1] ^= 0xF0; }},
};

struct Timeline {
    std::string name;
    std::unique_ptr<AudioChain> (*makeChain)();
    std::string arguments;
    /// Whether frames without a PTS of their own are timed, or go without.
    bool extrapolates = true;
    // Rows with true also run the tests of ConstantSizeTimeline.
    bool sizeIsConstant = false;
};

// At 48 and 32 kHz a frame lasts a whole number of 90 kHz ticks; at 44.1 kHz the time that a PES packet gives and the
// one extrapolated to it differ by some ticks.
Timeline const TIMELINES[] = {
    {"Adts", ADTS, "-ac 2 -c:a aac -f adts"},
    {"Adts32kMono", ADTS, "-ar 32000 -ac 1 -c:a aac -f adts"},
    {"Latm", LOAS, "-ac 2 -c:a aac -f latm", false},
    {"Mpeg1Layer2", MPEG, "-ac 2 -c:a mp2 -b:a 384k -f mp2", true, true},
    {"Mpeg1Layer3Vbr", MPEG, "-ac 2 -q:a 4" + BARE_MP3},
    {"Ac3", EAC3, "-ac 6 -c:a ac3 -b:a 384k -f ac3", true, true},
    {"Eac3", EAC3, "-ac 2 -c:a eac3 -b:a 128k -f eac3", true, true},
    {"Mpeg1Layer2At44k", MPEG, "-ar 44100 -ac 2 -c:a mp2 -b:a 256k -f mp2"}, // padded to 835 or 836 bytes
    {"Adts44k", ADTS, "-ar 44100 -ac 2 -c:a aac -f adts"},
};

class AudioTimeline : public TestWithParam<Timeline> {
protected:
    std::string const m_Path = Ffmpeg("-f lavfi -i anoisesrc=d=2:c=pink:seed=4 " + GetParam().arguments, "bin");
    std::vector<Bytes> const m_Frames = SplitFrames(ReadFile(m_Path), FfprobeNumbers(m_Path, "packet=size"));
};

/// Lost frames of varying sizes are counted by an estimate, so only frames of one size can be counted exactly.
class ConstantSizeTimeline : public AudioTimeline {};

// ISO/IEC 13818-1, 2.4.3.7: a frame whose sync word is damaged still began its PES packet, whose PTS is then not the
// next frame's.
TEST_P(AudioTimeline, AFrameThatBeganAPesPacketUnseenKeepsThePtsFromTheNext)
{
    auto const times = ProbedTimes(m_Path);
    std::mt19937 random(7);
    for (size_t perPes = 1; perPes <= 3; ++perPes) {
        auto const clean = GetParam().makeChain();
        clean->FeedInPes(m_Frames, times, perPes);
        ASSERT_EQ(clean->units.Count(), m_Frames.size());
        // Not the second frame: the first, with none before it, is taken only when the next one agrees.
        std::vector<size_t> firsts;
        // Starts at the first multiple of perPes that is at least 2, which is 2, 2 and 3 for 1, 2
        // and 3 frames to a packet, so every index collected is a frame that begins a PES packet.
        for (size_t index = (2 + perPes - 1) / perPes * perPes; index < m_Frames.size(); index += perPes)
            firsts.push_back(index);

        // A set matters here: damaging a frame twice would restore it, and the number of damaged
        // frames handed to the comparison would be too high.
        auto const run = [&](std::set<size_t> const& damaged, DamageSync damage) {
            auto frames = m_Frames;
            for (size_t const index : damaged)
                damage(frames[index]);
            auto const impaired = GetParam().makeChain();
            impaired->FeedInPes(frames, times, perPes);
            return KeepsEveryOtherUnit(*impaired, *clean, damaged.size(), !GetParam().extrapolates);
        };
        for (auto const& [kind, damage] : SYNC_DAMAGES) {
            for (size_t const index : firsts)
                EXPECT_TRUE(run({index}, damage)) << kind << " at " << index << ", " << perPes << " to a PES packet";
            // Seeded runs of damaged frames in a row, and scattered ones
            for (int round = 0; round < 20; ++round) {
                std::set<size_t> damaged;
                // Picks one to three neighbouring entries of firsts, cut short at its end. These
                // begin successive PES packets, so with more than one frame to a packet there are
                // intact frames between them.
                for (size_t at = random() % firsts.size(), length = 1 + random() % 3; length > 0 && at < firsts.size();
                     --length)
                    damaged.insert(firsts[at++]);
                for (size_t const index : firsts)
                    if (random() % 8 == 0)
                        damaged.insert(index);
                EXPECT_TRUE(run(damaged, damage))
                    << kind << " at " << ::testing::PrintToString(damaged) << ", " << perPes << " to a PES packet";
            }
        }
    }
}

// A PES packet that begins inside a frame gives its PTS to the first frame that begins in it (ISO/IEC
// 13818-1, 2.4.3.7), whether the frame it began in was seen or not.
TEST_P(ConstantSizeTimeline, PesPacketsThatBeginInsideFramesKeepTheirTimesAcrossAnUnseenFrame)
{
    auto const times = ProbedTimes(m_Path);
    auto const stream = Join(m_Frames);
    std::vector<size_t> frameStarts;
    for (size_t i = 0, at = 0; i < m_Frames.size(); at += m_Frames[i++].size())
        frameStarts.push_back(at);
    auto const feed = [&](AudioChain& chain, Bytes const& bytes, std::vector<size_t> const& pesStarts) {
        for (size_t p = 0; p < pesStarts.size(); ++p) {
            size_t const begin = pesStarts[p];
            size_t const end = p + 1 < pesStarts.size() ? pesStarts[p + 1] : bytes.size();
            // The first frame start at or after the start of the packet. With frames of 1152
            // bytes, a packet over 1538 to 2306 takes the time of the frame at 2304, while one
            // over 2307 to 3075 has no frame start and goes without a PTS. The starts are those of
            // the undamaged stream, so a packet still carries the time of a frame whose sync word
            // is destroyed.
            auto const first = std::ranges::lower_bound(frameStarts, begin);
            Pcr pts;
            if (first != frameStarts.end() && *first < end)
                pts = Pcr(static_cast<uint64_t>(times[static_cast<size_t>(first - frameStarts.begin())]), 0);
            chain.Feed(ByteView(bytes).subspan(begin, end - begin), pts, 184);
        }
        // No header follows the last frame, so the chain is drained before its units are counted.
        chain.defragmenter->Drain();
    };
    size_t const mean = stream.size() / m_Frames.size();
    std::mt19937 random(11);
    for (auto const& [layout, step] : std::initializer_list<std::pair<char const*, std::function<size_t()>>>{
             {"a frame and a half", [&] { return mean * 3 / 2; }},
             {"two thirds of a frame", [&] { return mean * 2 / 3 + 1; }},
             {"up to three frames", [&] { return 1 + random() % (3 * mean); }},
             {"just over a frame", [&] { return mean + 1 + random() % 50; }},
         }) {
        // Each step is at least one byte, which ends the loop. The final entry is the last byte of
        // the stream and is removed, so the last packet runs to the end: ten bytes in steps of 4
        // give 0, 4, 8, 9 and then 0, 4, 8.
        std::vector<size_t> pesStarts{0};
        while (pesStarts.back() + 1 < stream.size())
            pesStarts.push_back(std::min(stream.size() - 1, pesStarts.back() + step()));
        pesStarts.pop_back();
        auto const clean = GetParam().makeChain();
        feed(*clean, stream, pesStarts);
        ASSERT_EQ(clean->units.Count(), m_Frames.size()) << layout;
        // Until a PES packet is seen to begin inside a frame, they are taken to begin with frames, as in most streams.
        size_t seen = 1;
        while (seen < m_Frames.size() &&
               std::ranges::none_of(
                   pesStarts, [&](size_t at) { return frameStarts[seen - 1] < at && at < frameStarts[seen]; }))
            ++seen;
        for (auto const& [kind, damage] : SYNC_DAMAGES) {
            for (size_t index = seen + 2; index < m_Frames.size(); ++index) { // once the header after it agreed
                auto frames = m_Frames;
                damage(frames[index]);
                auto const impaired = GetParam().makeChain();
                // The packet starts computed from the undamaged stream still fit, because the
                // damage changes no sizes.
                feed(*impaired, Join(frames), pesStarts);
                EXPECT_TRUE(KeepsTimesOf(*impaired, *clean, !GetParam().extrapolates))
                    << layout << ", " << kind << " at " << index;
            }
        }
    }
}

// Where PES packets begin with frames, the unseen ones from where a packet began count the frames between its PTS and
// the next frame seen. AAC at 32 kHz in mono varies most in frame size, which makes a count over all the lost bytes
// miss by one.
TEST(AdtsTimeline, RunsOfUnseenFramesFromAPesPacketsStartKeepTheTimesAfterThem)
{
    std::string const path = Ffmpeg("-f lavfi -i anoisesrc=d=2:c=pink:seed=4 -ar 32000 -ac 1 -c:a aac -f adts", "bin");
    auto const frames = SplitFrames(ReadFile(path), FfprobeNumbers(path, "packet=size"));
    auto const times = ProbedTimes(path);
    for (size_t perPes = 2; perPes <= 3; ++perPes) {
        auto const clean = ADTS();
        clean->FeedInPes(frames, times, perPes);
        // From the third PES packet on, once the mean size of a frame has been learnt
        for (size_t first = 2 * perPes; first < frames.size(); first += perPes) {
            // The run may start at any frame of the packet and may reach into the next one: with
            // three to a packet, first 6, skip 2 and run 3 damage frames 8, 9 and 10.
            for (size_t skip = 0; skip < perPes; ++skip) {
                for (size_t run = 1; run <= 3; ++run) {
                    auto damaged = frames;
                    for (size_t index = first + skip; index < std::min(frames.size(), first + skip + run); ++index)
                        SYNC_DAMAGES[0].second(damaged[index]);
                    auto const impaired = ADTS();
                    impaired->FeedInPes(damaged, times, perPes);
                    EXPECT_TRUE(KeepsTimesOf(*impaired, *clean))
                        << run << " from " << first + skip << ", " << perPes << " to a PES packet";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, AudioTimeline, ValuesIn(TIMELINES), [](auto const& info) { return info.param.name; });
std::vector<Timeline> ConstantSizeTimelines()
{
    std::vector<Timeline> timelines;
    // The member itself serves as the predicate, so the rows are filtered before tests are made
    // from them and none has to be skipped at run time.
    std::ranges::copy_if(TIMELINES, std::back_inserter(timelines), &Timeline::sizeIsConstant);
    return timelines;
}
INSTANTIATE_TEST_SUITE_P(, ConstantSizeTimeline, ValuesIn(ConstantSizeTimelines()),
                         [](auto const& info) { return info.param.name; });

TEST(MpegAudioFraming, FindsNoFrameInAacInAdts)
{
    auto const path = Ffmpeg("-f lavfi -i anoisesrc=d=20:c=pink:seed=2 -ac 2 -c:a aac -b:a 128k -f adts", "adts");
    auto const sizes = FfprobeNumbers(path, "packet=size");
    // Twenty seconds at 48 kHz are about 937 frames of 1024 samples. Without this check a short or
    // empty file would pass, since the test expects to find nothing.
    ASSERT_GT(sizes.size(), 900U);
    auto const chain = MPEG();
    for (size_t pieceSize : {size_t{184}, SIZE_MAX})
        chain->Feed(ReadFile(path), Pts(0), pieceSize);
    // As broadcast, a frame to a PES packet: a false header whose length ends with its packet passes for a frame.
    for (size_t perPes : {1, 2})
        chain->FeedInPes(SplitFrames(ReadFile(path), sizes), std::vector<int64_t>(sizes.size()), perPes);
    EXPECT_EQ(chain->units.Count(), 0U);
}

TEST(Smpte302, MatchesFfprobeHoweverTheStreamIsCut)
{
    std::pair<char const*, AudioCodecInfo_t::ChannelConfig_e> const cases[] = {
        {"-ac 2 -sample_fmt s16", Stereo},
        {"-ac 6 -sample_fmt s32 -bits_per_raw_sample 20", ThreePairs},
        {"-ac 8 -sample_fmt s32", FourPairs},
    };
    for (auto const& [format, layout] : cases) {
        auto const path = Ffmpeg(std::string("-f lavfi -i sine=r=48000:d=0.1 -strict -2 -c:a s302m ") + format, "ts");
        // Copies the payloads out of the transport stream for the chain, while ffprobe goes on
        // reading the container, which has the sizes and times.
        auto const payloads = ReadFile(Ffmpeg("-i " + path + " -map 0 -c copy -f data", "bin"));
        auto const sizes = FfprobeNumbers(path, "packet=size");
        auto const times = FfprobeNumbers(path, "packet=pts");
        auto const samples = FfprobeNumbers(path, "frame=nb_samples");
        auto const bits = FfprobeNumbers(path, "stream=bits_per_raw_sample").at(0);

        for (size_t pieceSize : {size_t{1}, size_t{184}, payloads.size()}) {
            SCOPED_TRACE(format + (" in " + std::to_string(pieceSize)));
            auto const chain = AudioChain::Of<Smpte302Defragmenter, Smpte302DataExtractor>();
            // Each packet is fed with its own PTS, so none of the times compared below has to be
            // extrapolated.
            for (size_t i = 0, offset = 0; i < sizes.size(); offset += sizes[i++])
                chain->Feed(ByteView(payloads).subspan(offset, sizes[i]), Pts(times[i]), pieceSize);
            // Starts another packet after the last payload. Its byte must not turn up in the
            // payloads compared next.
            chain->Feed(Bytes{0}, Pts(0));

            EXPECT_TRUE(Join(chain->Payloads()) == payloads);
            EXPECT_EQ(chain->Times(), times);
            EXPECT_EQ(chain->SampleCounts(), samples);
            ASSERT_EQ(chain->infos.Count(), 1U);
            EXPECT_EQ(chain->infos[0].channelConfig, layout);
            EXPECT_EQ(chain->infos[0].GetBitsPerSample(), bits);
            // A single element is demanded, so the bitrate may be reported once only, however many
            // packets follow.
            EXPECT_THAT(chain->bitrates.Items(), ElementsAre(sizes[0] * 8 * 48000 / samples[0]));
        }
    }
}

} // namespace
} // namespace Vyr::Test
