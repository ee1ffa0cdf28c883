/*
 * Tests the walk through AAC raw data blocks, including SBR and parametric stereo, and the ADTS
 * and LOAS layers around them. Input is either encoded by ffmpeg or spelled as text of bits, which
 * is packed into bytes and framed. Some tests call the block parser alone; others send frames
 * through an AudioChain and look at sample counts, times and codec parameters. The SbrHeader_t is
 * passed along from block to block, because a payload without a header depends on the one before.
 * Log lines are checked to tell the reason for a refusal.
 */
#include "es/audio/AudioChain.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/Witness.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/aac/Loas.h>
#include <vyr/foundation/bits/BitstreamReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <gmock/gmock.h>

#include <bitset>

namespace Vyr::Test {
namespace {

using namespace testing;
using enum AacSamplingFrequencyIndex_e;
using enum AudioCodecInfo_t::ChannelConfig_e;

// Syntax is spelled here as text of ones and zeros, with blanks between the fields.
using Bits = std::string;

// Writes the lowest width bits, highest first: Field(5, 4) is "0101". Higher bits are dropped
// without notice, which the test of all SBR headers relies on.
Bits Field(uint64_t value, size_t width)
{
    return std::bitset<64>(value).to_string().substr(64 - width);
}

Bits Repeat(size_t count, Bits const& bits)
{
    Bits result;
    while (count-- > 0)
        result += bits;
    return result;
}

// Counts bits alone; blanks are for the reader and must not enter a length field.
size_t Length(Bits const& bits)
{
    return bits.size() - std::ranges::count(bits, ' ');
}

Bytes Pack(Bits const& bits)
{
    FieldWriter writer;
    for (char const bit : bits)
        if (bit != ' ')
            writer.Flag(bit == '1');
    return ToBytes(writer.View());
}

Bits const SILENT_ICS = "01100100 0 00 0 000000 0 000"; // gain, a long window with no bands, no tools
Bits const SCE = "000 0000" + SILENT_ICS;
// The last bit before the channels is the common window flag; being 0, it makes each channel carry
// its own window data.
Bits const CPE = "001 0000 0" + SILENT_ICS + SILENT_ICS;
Bits const LFE = "011 0000" + SILENT_ICS;
Bits const END = "111";

// Pads the payload to whole bytes and writes their count. From 15 on, the four bits are all ones
// and a further byte holds the count less 14: 20 bytes give 1111 and 00000110.
Bits Fill(Bits const& payload)
{
    size_t const count = (Length(payload) + 7) / 8;
    return "110" + (count < 15 ? Field(count, 4) : "1111" + Field(count - 14, 8)) + payload +
           Repeat(count * 8 - Length(payload), "0");
}

// The length field includes the 7 bytes of the header. CRC words are not added here: with hasCrc
// the caller puts them into payload, where they are counted as well.
Bytes Adts(Bytes const& payload, AacSamplingFrequencyIndex_e index = Hz24000, unsigned channels = 1,
           unsigned blocks = 1, bool hasCrc = false)
{
    return Join(
        {Pack("111111111111 0 00" + Field(!hasCrc, 1) + "01" + Field(static_cast<unsigned>(index), 4) + "0" +
              Field(channels, 3) + "0000" + Field(7 + payload.size(), 13) + "11111111111" + Field(blocks - 1, 2)),
         payload});
}

// Unlike in ADTS, the length leaves out the header, here three bytes of sync word and length.
Bytes Loas(Bits const& element)
{
    auto const payload = Pack(element);
    return Join({Pack("01010110111" + Field(payload.size(), 13)), payload});
}

/// Walks a block that more data follows, so that only its END element can stop the walk in the right place.
AacRawDataBlock WalkExactly(Bytes const& payload, AacSamplingFrequencyIndex_e index, SbrHeader_t& sbrHeader)
{
    auto const data = ToSlice(Join({payload, Bytes(16)}));
    BitstreamReader reader(data);
    AacRawDataBlock block;
    EXPECT_TRUE(block.Parse(reader, index, sbrHeader));
    EXPECT_EQ(reader.GetBytesParsed(), payload.size());
    return block;
}

bool Parses(Bits const& bits, AacSamplingFrequencyIndex_e index, SbrHeader_t& sbrHeader)
{
    // The zeros behind the text let a walk that goes astray read on, so a refusal does not come
    // merely from the data running out.
    auto const data = ToSlice(Join({Pack(bits), Bytes(64)}));
    BitstreamReader reader(data);
    return AacRawDataBlock().Parse(reader, index, sbrHeader);
}

TEST(AacWalk, EndsExactlyAtTheEndOfEveryEncodedFrame)
{
    struct {
        char const* arguments;
        // For 5.1 sound the counts are 1 and 2: the centre, and the front and rear pairs. The LFE
        // channel is not counted as a single.
        size_t singles;
        size_t pairs;
    } const cases[] = {
        {"-ac 1 -b:a 200k", 1, 0},
        {"-ac 1 -ar 8000", 1, 0},
        {"-ac 1 -ar 16000 -b:a 12k", 1, 0},
        {"-ac 1 -ar 96000 -aac_coder fast", 1, 0},
        {"-ac 2 -b:a 48k", 0, 1},
        {"-ac 2 -ar 24000 -profile:a aac_main -aac_pred 1 -strict -2", 0, 1},
        {"-af 'pan=5.1|c0=c0|c1=c1|c2=c0|c3=c1|c4=c1|c5=c0' -ar 32000 -aac_coder fast", 1, 2},
    };
    // Bursts of noise, which call for short windows and TNS, over a tone.
    std::string const source = "-f lavfi -i 'aevalsrc=0.2*sin(3000*t)+lt(mod(t\\,0.2)\\,0.01)*(random(0)-0.5)"
                               "|0.2*sin(3100*t)+0.02*random(1):d=1:s=48000' -flags +bitexact -c:a aac ";
    LogCapture const log;
    for (auto const& [arguments, singles, pairs] : cases) {
        SCOPED_TRACE(arguments);
        auto const path = Ffmpeg(source + arguments, "aac");
        auto stream = ToSlice(ReadFile(path));
        SbrHeader_t sbrHeader;
        size_t shortWindows = 0;
        // ffprobe supplies the frame sizes, so the borders do not depend on the library's own
        // defragmenter.
        for (auto const size : FfprobeNumbers(path, "packet=size")) {
            AdtsFrame const frame(stream.Sub(0, size), Pcr());
            auto const payload = ToBytes(frame.GetData().Sub(7));
            auto const block = WalkExactly(payload, frame.GetSamplingFrequencyIndex(), sbrHeader);
            EXPECT_EQ(block.GetSingleChannelElementCount(), singles);
            EXPECT_EQ(block.GetChannelPairElementCount(), pairs);
            // The element id and tag fill seven bits, so in a pair the lowest bit of the first
            // byte is the common window flag.
            bool const hasCommonWindow = singles == 0 && (payload[0] & 1);
            // Finds the window sequence, where 2 means eight short windows. With a common window
            // it lies in bits 6 and 5 of the second byte; otherwise the 8-bit gain comes first.
            // That moves it to bits 6 and 5 of the third byte in a pair, and to bits 7 and 6 in a
            // single channel, which has no common window flag.
            shortWindows += (hasCommonWindow ? payload[1] >> 5 : payload[2] >> (singles ? 6 : 5)) % 4 == 2;
            stream.Skip(size);
        }
        // Makes sure the encoder did use short windows, as the walk through them would otherwise
        // go untested.
        EXPECT_GT(shortWindows, 0U);
    }
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST(AacWalk, SkipsTheElementsAndToolsThatNoEncoderHereWrites)
{
    Bits const oneBand = "01100100 0 00 0 000001 0 0001 00001 0"; // codebook 1, its scalefactor
    // Three zeros switch off the tools; the last is one codeword of codebook 1, which covers the
    // four coefficients of the first band at 48 kHz.
    Bits const coupled = oneBand + "000 0";
    Bits const cases[] = {
        "",
        "000 0000" + oneBand + "1 01 000000 000010001 000100001 0 0 0",            // two pulses
        "000 0000 01100100 0 01 0 000000 0 0 0 1 01 001 1111 1111 001 1111 11",    // gain control, LONG_START
        "000 0000 01100100 0 11 0 000000 0 0 0 1 01 001 1111 1111 001 1111 11111", // LONG_STOP
        "010 0000 1 001 0 0000 0 0001 0000" + coupled + "0",                       // CCE, a common gain
        "010 0000 0 001 1 0000 11 0 0001 0000" + coupled + "0 100 1 0",            // a gain by band, a common one
        "100 0000 0 11111111 00000001" + Repeat(256, "00000000"),                  // DSE with an escaped count
        SCE + "100 0000 1 00000001 000 00000000",                                  // aligned DSE
        Fill("0000" + Repeat(20, "10100101")) + "110 0000" + LFE,
    };
    SbrHeader_t sbrHeader;
    for (auto const& elements : cases) {
        SCOPED_TRACE(elements);
        EXPECT_FALSE(WalkExactly(Pack(elements + END), Hz48000, sbrHeader).HasSbr());
    }

    // The fields before the comment add up to 72 bits, so the byte alignment required there needs
    // no padding. Of them, 0011, 0010, 0000, 0001 and 01 must be read as 3, 2, 0, 1 and 1.
    Bits const pce = "101 0000 01 0011 0010 0000 0001 01 001 0001 1 0000 0 1 000" + Repeat(4, "00000") + "0000 0000" +
                     "00000001 00000000";
    EXPECT_EQ(WalkExactly(Pack(pce + END), Hz48000, sbrHeader).GetProgramConfigElement(),
              (ProgramConfigElement_t{3, 2, 0, 1, 1}));
}

TEST(AacWalk, RefusesImpossibleBands)
{
    LogCapture const log;
    SbrHeader_t sbrHeader;
    // Each text starts after the gain. A section length of 11111 in a long window means 31 and
    // more to come, so 11111 10011 is 50 and 11111 11111 00010 is 64. Short windows use three bits
    // in the same way: 111 111 001 is 15.
    Bits const cases[] = {
        "0 00 0 110010 0 0000 11111 10011",           // max_sfb 50 of 49
        "0 10 0 1111 1111111 0000 111 111 001",       // 15 of 14
        "0 00 0 000001 0 1100 00001",                 // the reserved codebook
        "0 00 0 000001 0 0001 00000 0000 00001",      // a section without coefficients
        "0 00 0 000001 0 0001 11111 10100",           // a section beyond the last band
        "0 00 0 000001 0 0000 11111 11111 00010",     // one that reaches band 64
        "0 00 0 000001 0" + Repeat(70, "0000 00000"), // sections without end
    };
    for (auto const& channel : cases)
        EXPECT_FALSE(Parses("000 0000 01100100" + channel + "0000" + END, Hz48000, sbrHeader)) << channel;
    // One message for each case shows that the refusal came from the channel element and not from
    // something behind it.
    EXPECT_EQ(log.Count("Failed to parse single_channel_element"), std::size(cases));
}

TEST(Adts, SkipsTheCrcWordsOfEveryBlock)
{
    LogCapture const log;
    auto const block = Pack(SCE + END);
    // One arbitrary value stands for all CRCs, since the words are to be skipped and not verified.
    // Read as syntax, its leading 000 would open another channel element.
    Bytes const crc = {0x1F, 0xFF};
    auto const chain = AudioChain::Of<AdtsDefragmenter, AdtsDataExtractor>();
    chain->Feed(Adts(Join({crc, block}), Hz48000, 1, 1, true), Pts(0));
    // With two blocks the header is followed by the position of the second block and a CRC, and
    // each block by a CRC of its own.
    chain->Feed(Adts(Join({crc, crc, block, crc, block, crc}), Hz48000, 1, 2, true));
    EXPECT_THAT(log.Lines(), IsEmpty());

    // The block has 32 bits and is cut to 16, in the middle of the channel's window data.
    chain->Feed(Adts(Join({crc, Bytes{block[0], block[1]}}), Hz48000, 1, 1, true));
    EXPECT_THAT(chain->SampleCounts(), ElementsAre(1024, 2048, 0));
    // Only the first frame carries a time. At 90 kHz, 1024 samples of 48 kHz sound last 1920 ticks
    // and 2048 last 3840, so the third frame starts at 5760 although it yields no samples.
    EXPECT_THAT(chain->Times(), ElementsAre(0, 1920, 5760));
    EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("Remain bits too small. SkipIndividualChannelStream "),
                                         "Failed to parse single_channel_element", "Failed to parse raw_data_block()"));
}

/// An sbr_grid() and the frequency resolution of each envelope that it stands for.
struct Grid {
    Bits bits;
    // One digit for each envelope, in order of time, so its length is also the number of
    // envelopes; 1 stands for the high resolution table.
    Bits freqRes;
};

Grid const FIXFIX_1 = {"00 00 1", "1"};
// The count is written as a power of two: 10 stands for four envelopes. A single resolution bit
// then serves all of them.
Grid const FIXFIX_4 = {"00 10 0", "0000"};
// Two relative borders make three envelopes. This class writes the resolutions last envelope
// first, so 100 in the stream means 001.
Grid const FIXVAR_3 = {"01 00 10 00 00 00 100", "001"};
Grid const VARFIX_2 = {"10 00 01 00 00 10", "10"};
// Two relative borders on each side make five envelopes, and the pointer grows to three bits.
Grid const VARVAR_5 = {"11 00 00 10 10 00 00 00 00 000 10110", "10110"};

/// Writes an SBR payload whose band counts are those that the library derives from its header.
struct Sbr {
    enum class Channels { Single, Pair, CoupledPair };

    AacSamplingFrequencyIndex_e index = Hz24000;
    Bits header = "1 0101 1001 000 00 0 0"; // bs_amp_res, start, stop, crossover, reserved, no extras
    Grid grid = FIXFIX_1;
    Channels channels = Channels::Single;

    // Spells a channel element and the fill element with its SBR data. Without a header, the
    // parser must already hold one with the same settings, or the codewords would be counted
    // differently.
    Bits Element(unsigned extensionId, bool withHeader = true) const
    {
        SbrHeader_t bands;
        // Parses a fill element with the header alone, to learn from bands how many codewords each
        // envelope and noise floor needs.
        EXPECT_TRUE(Parses(Fill("1101 1" + header) + END, index, bands));
        size_t const envelopes = grid.freqRes.size();
        // The header's first bit chooses the coarse amplitude steps, but a FIXFIX grid of one
        // envelope uses the fine ones regardless. Start values and codebooks both depend on this.
        bool const isCoarse = header[0] == '1' && grid.bits != FIXFIX_1.bits;

        // The first envelope and noise floor are coded along frequency and the others along time. Each begins with a
        // step of +3, whose codeword tells the tables apart; the other steps are 0.
        Bits const dtdf = "0" + Repeat(envelopes - 1, "1") + (envelopes > 1 ? "01" : "0");
        auto const steps = [](size_t count, Bits const& first, Bits const& zero) {
            // A count of 0 is handled apart because count - 1 would wrap around to a huge number.
            return count == 0 ? "" : first + Repeat(count - 1, zero);
        };
        auto const envelope = [&](bool isBalance) {
            // The start value takes 7 bits, one less with coarse steps and one less again for
            // balance, so a coarse balance has 5.
            Bits bits = Field(2, 7 - isCoarse - isBalance);
            for (size_t i = 0; i < envelopes; ++i) {
                Bits const level = isCoarse ? (i == 0 ? "11111100" : "1111110") : (i == 0 ? "11101" : "11100");
                // In the first envelope the start value already stands for the lowest band,
                // leaving one codeword fewer. Later ones need a codeword for each band.
                bits += steps((grid.freqRes[i] == '1' ? bands.nHigh : bands.nLow) - (i == 0),
                              isBalance ? "111110" : level, isCoarse || isBalance ? "0" : "00");
            }
            return bits;
        };
        auto const noise = [&](bool isBalance) {
            // The first floor has a 5-bit start value and nQ - 1 steps; a second floor, if
            // present, has nQ steps along time.
            return "00001" + steps(bands.nQ - 1U, isBalance ? "111110" : "11111100", "0") +
                   steps(envelopes > 1 ? bands.nQ : 0, isBalance ? "11110110" : "11111100", "0");
        };
        Bits const invf = Repeat(bands.nQ, "00");

        Bits data = "0" + grid.bits + dtdf + invf + envelope(false) + noise(false);
        // Two independent channels: each kind of field is written for both before the next kind
        // follows. The closing 0 says that the first channel has no added harmonics.
        if (channels == Channels::Pair)
            data = "0 0" + Repeat(2, grid.bits) + Repeat(2, dtdf) + Repeat(2, invf) + Repeat(2, envelope(false)) +
                   Repeat(2, noise(false)) + "0";
        // Coupled channels share the grid and the inverse filtering modes. The first carries the
        // levels, and the second, after the first one's noise, the balance between the two.
        if (channels == Channels::CoupledPair)
            data = "0 1" + grid.bits + Repeat(2, dtdf) + invf + envelope(false) + noise(false) + envelope(true) +
                   noise(true) + "0";
        // The flag is set with a zero for each high band, so the place of the extension depends on
        // nHigh as well.
        Bits const harmonics = "1" + Repeat(bands.nHigh, "0");
        // The size 0001 is one byte: two bits of id and six of content.
        Bits const extension = "1 0001" + Field(extensionId, 2) + "000001";
        return (channels == Channels::Single ? SCE : CPE) +
               Fill("1101" + (withHeader ? "1" + header : "0") + data + harmonics + extension);
    }
};

constexpr unsigned RESERVED_EXTENSION = 1;
constexpr unsigned PS_EXTENSION = 2;

// The extension lies behind all that depends on the band tables. ffmpeg shows that it arrived there by complaining of a
// reserved one, and the library by finding parametric stereo.
TEST(Sbr, FindsTheExtensionWhereFfmpegDoes)
{
    using enum Sbr::Channels;
    Sbr const cases[] = {
        {},
        {Hz24000, "0 1000 1001 010 00 1 1 01 0 11 101011", VARVAR_5},       // 12 bands an octave, no warping
        {Hz24000, "1 1100 1001 000 00 1 0 11 1 01", FIXVAR_3, Pair},        // 8, in one region
        {Hz22050, "1 0111 1110 001 00 1 0 00 0 10", VARFIX_2, CoupledPair}, // linear, to twice the start
        {Hz16000, "0 0011 1111 000 00 1 0 00 1 00", FIXFIX_4, CoupledPair}, // in twos, to three times the start
        {Hz48000, "1 1010 0111 000 00 0 0", VARVAR_5, Pair},
        {Hz12000, "1 0100 0011 001 00 0 0", FIXFIX_4},
    };
    for (auto const& sbr : cases) {
        SCOPED_TRACE(sbr.header);
        unsigned const channels = sbr.channels == Single ? 1 : 2;
        auto const frame = Adts(Pack(sbr.Element(RESERVED_EXTENSION) + END), sbr.index, channels);
        TempDir const directory;
        auto const witness = RunCommand("ffprobe -hide_banner -v warning -f aac -show_entries stream=sample_rate " +
                                        directory.Write("he.aac", frame));
        EXPECT_THAT(witness.err, HasSubstr("Reserved SBR extensions"));
        EXPECT_THAT(witness.err, Not(ContainsRegex("Expected to read|nvalid|failed")));

        SbrHeader_t sbrHeader;
        // The block with a header must come first: the next line leaves the header out and lives
        // on the tables stored in sbrHeader.
        EXPECT_FALSE(WalkExactly(Pack(sbr.Element(RESERVED_EXTENSION) + END), sbr.index, sbrHeader).HasPs());
        EXPECT_TRUE(WalkExactly(Pack(sbr.Element(PS_EXTENSION, false) + END), sbr.index, sbrHeader).HasPs());

        AudioCodecInfo_t info;
        // SBR doubles the 1024 samples of the frame.
        EXPECT_EQ(AdtsDataExtractor().ExtractDataFromFrame(AdtsFrame(ToSlice(frame), Pcr()), info), 2048U);
        EXPECT_THAT(witness.out, HasSubstr("sample_rate=" + std::to_string(info.sampleRate)));
    }
}

TEST(Sbr, TheSameHeaderAtAnotherRateGivesOtherTables)
{
    // Kept over all three rates. The header bits do not change, so tables reused on that account
    // would put the extension in the wrong place.
    SbrHeader_t sbrHeader;
    for (auto const index : {Hz24000, Hz16000, Hz48000})
        EXPECT_TRUE(WalkExactly(Pack(Sbr{index}.Element(PS_EXTENSION) + END), index, sbrHeader).HasPs());
}

TEST(Sbr, EveryHeaderGivesSoundTablesOrNone)
{
    LogCapture const log;
    for (auto const index : {Hz96000, Hz24000, Hz8000, Hz7350}) {
        size_t accepted = 0;
        // Eleven bits make 2048 headers: the upper eight are the start and stop frequencies, the
        // lower three the frequency scale and its alteration.
        for (unsigned fields = 0; fields < 1U << 11; ++fields) {
            SbrHeader_t header;
            Bits const bits = "1" + Field(fields >> 3, 8) + "111 00 1 0" + Field(fields, 3) + "11";
            // The block must parse exactly when the header gives valid tables.
            ASSERT_EQ(Parses(Fill("1101 1" + bits) + END, index, header), header.valid) << bits;
            accepted += header.valid;
            // Valid tables have at least one low band, start above 0, and end the master table at
            // the stop band k2.
            ASSERT_TRUE(!header.valid ||
                        (header.nLow > 0 && header.kx > 0 && header.fMaster[header.nMaster] == header.k2))
                << bits;
        }
        // At 7350 Hz no header may be accepted, while the other three rates must accept at least
        // one.
        EXPECT_EQ(accepted == 0, index == Hz7350);
    }
    EXPECT_TRUE(log.Contains("Unsupported sampling frequency: 0"));
    EXPECT_TRUE(log.Contains("Failed to calculate master frequency bands table."));
}

TEST(Sbr, RefusesEightEnvelopesAndAPayloadThatOverrunsItsElement)
{
    LogCapture const log;
    SbrHeader_t header;
    // The grid 00 11 asks for two to the power of three envelopes, more than the four that a
    // FIXFIX frame may have.
    EXPECT_FALSE(Parses(Sbr{.grid = {"00 11 0", "00000000"}}.Element(PS_EXTENSION) + END, Hz24000, header));
    // The fill element is one byte, with three bits left after the type and the header flag. The
    // zeros behind it must not be taken for the rest of the SBR data.
    EXPECT_FALSE(Parses(SCE + Fill("1101 0") + Repeat(200, "0"), Hz24000, header));
    // The type 1110 puts a 10-bit CRC before the header flag. Behind an LFE element this payload
    // must be accepted.
    EXPECT_TRUE(Parses(LFE + Fill("1110 0000000000 0") + END, Hz24000, header));
    EXPECT_EQ(log.Count("Failed to parse fill_element"), 2U);
}

// Comes from a mono stream at 24 kHz: SBR doubles the rate and parametric stereo makes two
// channels of one.
AudioCodecInfo_t const HE_AAC_V2{.sampleRate = 48000, .parametricStereo = true, .channelConfig = Stereo};

TEST(Adts, HeAacIsReportedFromItsFirstSbrHeaderOn)
{
    auto const chain = AudioChain::Of<AdtsDefragmenter, AdtsDataExtractor>();
    // The first frame has no header to go by and counts 0 samples, while the third uses the header
    // of the second. The parameters are expected once, as they do not change afterwards.
    for (bool const withHeader : {false, true, false})
        chain->Feed(Adts(Pack(Sbr().Element(PS_EXTENSION, withHeader) + END)));
    EXPECT_THAT(chain->SampleCounts(), ElementsAre(0, 2048, 2048));
    EXPECT_THAT(chain->infos.Items(), ElementsAre(HE_AAC_V2));
}

// The leading 0 announces a new configuration; a frame that begins with 1 uses the last one again.
Bits const MUX_HEAD = "0 0 1 000000 0000 000"; // a configuration of version 0: one subframe, program and layer
Bits const MUX_TAIL = "000 11111111 0 0";      // variable frame length, no other data, no CRC

// The length is one byte, counted in whole bytes: SCE and END are 32 bits, giving 4. It must stay
// below 255, which would announce a further length byte.
Bits Payload(Bits const& elements)
{
    return Field((Length(elements + END) + 7) / 8, 8) + elements + END;
}

TEST(Loas, HeAacIsReportedFromItsConfigurationAndSbrHeaderOn)
{
    auto const chain = AudioChain::Of<LoasDefragmenter, LoasDataExtractor>();
    Bits const headless = Payload(Sbr().Element(PS_EXTENSION, false));
    // Refers to a configuration that has not come yet. The next frame brings it, but samples are
    // counted only once the third has brought the SBR header too.
    chain->Feed(Loas("1" + headless));
    chain->Feed(Loas(MUX_HEAD + "00010 0110 0001 000" + MUX_TAIL + headless));
    chain->Feed(Loas("1" + Payload(Sbr().Element(PS_EXTENSION))));
    chain->Feed(Loas("1" + headless));
    EXPECT_THAT(chain->SampleCounts(), ElementsAre(0, 0, 2048, 2048));
    EXPECT_THAT(chain->infos.Items(), ElementsAre(HE_AAC_V2));
}

TEST(Loas, ReadsEveryFormOfConfiguration)
{
    Bits const plain = MUX_TAIL + Payload(SCE);
    Bits const withSbr = Payload(Sbr().Element(RESERVED_EXTENSION));
    // Without escapes the single class states its length in 16 bits and its rate and CRC length in
    // 5 bits each, which are the zeros repeated here.
    Bits const errorProtection = "00000001 10 000 001 000001 0 0 0 00 0 00 0" + Repeat(16 + 5 + 5, "0") + "1 000000 0";
    struct {
        Bits element;
        // A frame has 1024 samples, or 960 if the first bit after the channel setup is 1; SBR
        // doubles either, giving 2048 or 1920.
        uint64_t samples;
        // The output rate. An index of 1111 is followed by the rate itself in 24 bits, as for
        // 50000.
        uint32_t sampleRate;
    } const cases[] = {
        {MUX_HEAD + "00010 1111" + Field(50000, 24) + "0001 100" + plain, 960, 50000},
        {MUX_HEAD + "00101 0111 0001 0100 00010 000" + plain, 2048, 44100}, // signalled SBR, payload not walked
        {MUX_HEAD + "00101 0110 0001 0011 00010 100" + MUX_TAIL + withSbr, 1920, 48000},
        {MUX_HEAD + "00010 0110 0001 000 000 11111111 1 1 00000000 0 00000001 1 10101010" + withSbr, 2048, 48000},
        // Version 1: the buffer fullness, and 20 bits of configuration, of which 4 are fill.
        {"0 1 0 00 11111111 1 000000 0000 000 00 00010100 00010 0110 0001 000 1111" + MUX_TAIL + withSbr, 2048, 48000},
        {MUX_HEAD + "10001 0110 0001 0 0 1 000 0 11" + errorProtection + "1" + MUX_TAIL + withSbr, 2048, 48000},
    };
    LogCapture const log;
    for (auto const& [element, samples, sampleRate] : cases) {
        SCOPED_TRACE(element);
        AudioCodecInfo_t info;
        // A new extractor for each case, so no configuration can carry over from the case before.
        EXPECT_EQ(LoasDataExtractor().ExtractDataFromFrame(LoasFrame(ToSlice(Loas(element)), Pcr()), info), samples);
        EXPECT_EQ(info, (AudioCodecInfo_t{.sampleRate = sampleRate, .channelConfig = Mono}));
    }
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST(Loas, AFrameThatDoesNotParseIsPassedOnWithTheLastParameters)
{
    Bits const rest = MUX_TAIL + Payload(SCE);
    std::pair<Bits, char const*> const cases[] = {
        {"0 0 1 000000 0001 000" + rest, "Multiple programs unsupported."},
        {"0 0 1 000000 0000 001" + rest, "Multiple layers unsupported."},
        {MUX_HEAD + "00010", "AudioSpecificConfig too small: 2 bytes"},
        {MUX_HEAD + "00000 0011 0001 000" + rest, "Invalid audioObjectType"},
        {MUX_HEAD + "11101 0110 0001 000" + rest, "Unhandled audio object type"},
        {MUX_HEAD + "00010 0110 0001 000 011" + rest, "ParseStreamMuxConfig(): Unsupported frameLengthType: 3"},
        {MUX_HEAD + "00010 0110 0001 000 001 000000000 0 0", "Cannot parse PayloadMux() with frameLengthType 1"},
    };
    for (auto const& [element, message] : cases) {
        LogCapture const log;
        auto const chain = AudioChain::Of<LoasDefragmenter, LoasDataExtractor>();
        // The good frame, with index 0011 for 48 kHz, goes first and sets the parameters that the
        // bad one must be passed on with. Both arrive in one piece, so the defragmenter has to
        // part them.
        chain->Feed(Join({Loas(MUX_HEAD + "00010 0011 0001 000" + rest), Loas(element)}));
        EXPECT_THAT(chain->SampleCounts(), ElementsAre(1024, 0));
        EXPECT_EQ(chain->units[1].GetCodecInfo().sampleRate, 48000U);
        // Other lines may be logged too; the two given must be among them.
        EXPECT_THAT(log.Lines(), IsSupersetOf({message, "Error parsing LoasFrame"}));
    }
}

} // namespace
} // namespace Vyr::Test
