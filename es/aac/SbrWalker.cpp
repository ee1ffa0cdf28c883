/*
 * Walks one SBR payload bit by bit, skipping nearly all of it, to reach the extension id that
 * tells whether parametric stereo is present. An optional header comes first, and the band counts
 * it leaves in m_Header decide how many bits and codewords the later steps pass over. Since
 * m_Header is a reference to the caller's object, a payload without a header works with the tables
 * of an earlier one. Per channel, SkipSbrGrid and then SkipSbrDtdf must fill a Channel_t before
 * SkipSbrEnvelope and SkipSbrNoise read it. A step that returns false ends the walk, because one
 * miscounted bit would misplace everything behind it.
 */
#include "es/aac/SbrWalker.h"

#include "es/aac/Codebooks.h"
#include "es/aac/SbrBandTables.h"

#include <algorithm>
#include <bit>

namespace Vyr::Aac {
namespace {

// SkipSbrGrid casts the two raw bits straight to this type, so the order is part of the syntax: 0
// is FixFix and 3 is VarVar.
enum class FrameClass_e { FixFix, FixVar, VarFix, VarVar };

// Both values index the codebook pairs, and SkipSbrEnvelope also subtracts them from the start
// value width, so they have to stay 0 and 1.
constexpr unsigned AMP_RES_1_5_DB = 0;
constexpr unsigned AMP_RES_3_0_DB = 1;
constexpr unsigned EXTENSION_ID_PS = 2;

} // namespace

bool SbrWalker::ParseSbrExtensionData(Element_e extended, bool hasCrc)
{
    if (extended != Element_e::SingleChannel)
        m_HasPs = false;
    if (hasCrc && !Skip(10)) // bs_sbr_crc_bits
        return false;
    if (!Need(1) || (m_Reader.GetBit() && !ParseSbrHeader()))
        return false;
    // Without usable band tables the sizes of the following fields are unknown. The payload is
    // passed over without an error until a good header arrives.
    if (!m_Header.valid)
        return true;

    switch (extended) {
    case Element_e::SingleChannel: return ParseSbrSingleChannelElement();
    case Element_e::ChannelPair: return ParseSbrChannelPairElement();
    default: return true;
    }
}

bool SbrWalker::ParseSbrHeader()
{
    // Does no check of its own; a Need() for the bits has to come first.
    auto const field = [this](size_t bits) { return static_cast<uint8_t>(m_Reader.GetBits(bits)); };

    // Covers the fixed part in one check: 1 + 4 + 4 + 3 + 2 + 1 + 1 = 16 bits, up to and including
    // the two extra flags.
    if (!Need(16))
        return false;
    SbrHeader_t header;
    header.bsAmpRes = field(1);
    header.bsStartFreq = field(4);
    header.bsStopFreq = field(4);
    header.bsXoverBand = field(3);
    m_Reader.SkipBits(2); // bs_reserved
    bool const extra1 = m_Reader.GetBit();
    bool const extra2 = m_Reader.GetBit();
    if (extra1 && !Need(5))
        return false;
    // When the first extra flag is clear, the standard's defaults 2, 1 and 2 apply, not the values
    // of the previous header.
    header.bsFreqScale = extra1 ? field(2) : 2;
    header.bsAlterScale = extra1 ? field(1) : 1;
    header.bsNoiseBands = extra1 ? field(2) : 2;
    if (extra2 && !Skip(6)) // bs_limiter_bands, bs_limiter_gains, bs_interpol_freq, bs_smoothing_mode
        return false;

    // The tables depend on the core sample rate too, so a repeated header may keep them only while
    // that rate is unchanged.
    if (m_Header.valid && m_Header == header && m_Header.coreSampleRate == m_Tables.sampleRate) {
        m_Header.bsAmpRes = header.bsAmpRes;
        return true;
    }
    m_Header = header;
    // A failure leaves valid false, so later payloads are passed over until a header succeeds.
    m_Header.valid = DeriveSbrBandTables(m_Header, m_Tables);
    return m_Header.valid || Refuse("Failed to calculate master frequency bands table.");
}

bool SbrWalker::ParseSbrSingleChannelElement()
{
    Channel_t channel;
    return SkipOptional(4) // bs_data_extra
           && SkipSbrGrid(channel) && SkipSbrDtdf(channel) && SkipSbrInvf() && SkipSbrEnvelope(channel) &&
           SkipSbrNoise(channel) && ParseHarmonicsAndExtension(1);
}

bool SbrWalker::ParseSbrChannelPairElement()
{
    if (!SkipOptional(8) || !Need(1)) // bs_data_extra
        return false;
    bool const coupling = m_Reader.GetBit();

    Channel_t left;
    if (!SkipSbrGrid(left))
        return false;
    // The copy gives a coupled right channel the left one's grid, as the stream carries only one
    // then. Without coupling, the second SkipSbrGrid overwrites it.
    Channel_t right = left;
    right.isBalance = coupling;
    if (!(coupling || SkipSbrGrid(right)) || !SkipSbrDtdf(left) || !SkipSbrDtdf(right) || !SkipSbrInvf())
        return false;

    // The order of the fields differs. Coupled channels share one set of invf modes and send
    // envelope and noise of the left before the right; otherwise a second invf set follows, then
    // both envelopes, then both noise parts.
    bool const walked = coupling
                            ? SkipSbrEnvelope(left) && SkipSbrNoise(left) && SkipSbrEnvelope(right)
                            : SkipSbrInvf() && SkipSbrEnvelope(left) && SkipSbrEnvelope(right) && SkipSbrNoise(left);
    return walked && SkipSbrNoise(right) && ParseHarmonicsAndExtension(2);
}

bool SbrWalker::SkipSbrGrid(Channel_t& channel)
{
    if (!Need(2))
        return false;
    auto const frameClass = static_cast<FrameClass_e>(m_Reader.GetBits(2));
    channel.ampRes = m_Header.bsAmpRes;

    if (frameClass == FrameClass_e::FixFix) {
        if (!Need(3))
            return false;
        // Gives 1, 2, 4 or 8 envelopes. Eight fit freqRes, but SkipSbrDtdf refuses more than
        // MAX_ENVELOPES.
        channel.numEnv = 1U << m_Reader.GetBits(2);
        channel.freqRes.fill(m_Reader.GetBit());
        // A single envelope in a FixFix frame uses the 1.5 dB step whatever the header says, which
        // changes both the codebook and the start value width.
        if (channel.numEnv == 1)
            channel.ampRes = AMP_RES_1_5_DB;
        return true;
    }

    size_t const variableBorders = frameClass == FrameClass_e::VarVar ? 2 : 1;
    if (!Need(4 * variableBorders))
        return false;
    m_Reader.SkipBits(2 * variableBorders); // bs_var_bord
    unsigned numRel = 0;
    for (size_t border = 0; border < variableBorders; ++border)
        numRel += m_Reader.GetBits(2);
    // With two variable borders numRel reaches 3 + 3 = 6, hence at most 7 envelopes, within the 8
    // entries of freqRes.
    channel.numEnv = numRel + 1;

    // bs_rel_bord, then bs_pointer in ceil(log2(bs_num_env + 1)) bits
    if (!Skip(2 * numRel) || !Skip(static_cast<size_t>(std::bit_width(channel.numEnv))) || !Need(channel.numEnv))
        return false;
    auto const freqRes = std::span(channel.freqRes).first(channel.numEnv);
    ReadFlags(freqRes);
    // FixVar frames send these flags from the last envelope to the first.
    if (frameClass == FrameClass_e::FixVar)
        std::ranges::reverse(freqRes);
    return true;
}

bool SbrWalker::SkipSbrDtdf(Channel_t& channel)
{
    // The limit comes before the reads because dfEnv has only MAX_ENVELOPES entries, fewer than
    // the grid can announce.
    if (channel.numEnv > MAX_ENVELOPES || !Need(channel.numEnv + channel.NumNoise()))
        return false;
    ReadFlags(std::span(channel.dfEnv).first(channel.numEnv));
    ReadFlags(std::span(channel.dfNoise).first(channel.NumNoise()));
    return true;
}

bool SbrWalker::SkipSbrInvf()
{
    return Skip(2 * size_t{m_Header.nQ});
}

bool SbrWalker::SkipSbrEnvelope(Channel_t const& channel)
{
    auto const& codes = (channel.isBalance ? GetCodebooks().envelopeBalance : GetCodebooks().envelope)[channel.ampRes];
    size_t const startValueBits = (channel.isBalance ? 6 : 7) - channel.ampRes;

    for (unsigned envelope = 0; envelope < channel.numEnv; ++envelope) {
        // Time coding has a codeword for each band. Frequency coding has a plain start value for
        // the first band and codewords for the rest, so 10 bands take 9 codewords; this needs a
        // band count of at least one.
        size_t const bands = channel.freqRes[envelope] ? m_Header.nHigh : m_Header.nLow;
        bool const walked = channel.dfEnv[envelope] ? SkipCodewords(codes.time, bands)
                                                    : Skip(startValueBits) && SkipCodewords(codes.frequency, bands - 1);
        if (!walked)
            return false;
    }
    return true;
}

bool SbrWalker::SkipSbrNoise(Channel_t const& channel)
{
    auto const& books = GetCodebooks();
    auto const& time = channel.isBalance ? books.noiseBalanceTime : books.noiseTime;
    // Noise along frequency borrows the 3 dB envelope books whatever the channel's ampRes; only
    // the time direction has books of its own.
    auto const& frequency = (channel.isBalance ? books.envelopeBalance : books.envelope)[AMP_RES_3_0_DB].frequency;

    for (unsigned floor = 0; floor < channel.NumNoise(); ++floor) {
        bool const walked = channel.dfNoise[floor] ? SkipCodewords(time, m_Header.nQ)
                                                   : Skip(5) && SkipCodewords(frequency, m_Header.nQ - 1U);
        if (!walked)
            return false;
    }
    return true;
}

bool SbrWalker::SkipSbrSinusoidalCoding()
{
    return Skip(m_Header.nHigh);
}

bool SbrWalker::ParseHarmonicsAndExtension(unsigned channels, char const* operation)
{
    for (; channels > 0; --channels)
        if (!Need(1, operation) || (m_Reader.GetBit() && !SkipSbrSinusoidalCoding())) // bs_add_harmonic_flag
            return false;

    if (!Need(1, operation))
        return false;
    if (!m_Reader.GetBit()) // bs_extended_data
        return true;
    // A size of 15 is an escape that adds an 8-bit count. The size itself is not kept, since only
    // the id behind it matters here.
    if (!Need(4, operation) || (m_Reader.GetBits(4) == 15 && !Skip(8, operation))) // bs_extension_size, bs_esc_count
        return false;
    if (!Need(2, operation))
        return false;
    m_HasPs = m_Reader.GetBits(2) == EXTENSION_ID_PS;
    return true;
}

void SbrWalker::ReadFlags(std::span<bool> flags)
{
    for (bool& flag : flags)
        flag = m_Reader.GetBit();
}

} // namespace Vyr::Aac
