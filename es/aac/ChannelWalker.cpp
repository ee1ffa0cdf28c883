/*
 * Steps over AAC channel elements without decoding their audio; on success the reader stands at
 * the bit after the element. ParseIcsInfo() sets the window layout and band limit,
 * SkipSectionData() fills each window group with sections, and the scalefactor, TNS, gain control
 * and spectral steps take their field widths and codeword counts from that state. The steps must
 * therefore run in bitstream order, and each channel overwrites the sections of the one before.
 * After a false result the reader's position has no meaning.
 */
#include "es/aac/ChannelWalker.h"

#include "es/aac/Codebooks.h"

#include <algorithm>

namespace Vyr::Aac {
namespace {

constexpr unsigned ZERO_HCB = 0;
constexpr unsigned ESC_HCB = 11;
constexpr unsigned RESERVED_HCB = 12;
constexpr unsigned NOISE_HCB = 13;
constexpr unsigned ESC_FLAG = 16;

struct SpectralCodebook_t {
    unsigned dimension;
    /// The base in which a codeword's index spells the magnitudes of its tuple; 0 when the values carry their signs.
    unsigned magnitudeBase;
};

constexpr SpectralCodebook_t SPECTRAL_CODEBOOKS[] = {{4, 0}, {4, 0}, {4, 3},  {4, 3},  {2, 0}, {2, 0},
                                                     {2, 8}, {2, 8}, {2, 13}, {2, 13}, {2, 17}};

/// The windows of gain_control_data() and the width of their aloccode, by window_sequence.
struct GainWindows_t {
    unsigned count;
    unsigned firstLocationBits;
    unsigned laterLocationBits;
};

constexpr GainWindows_t GAIN_WINDOWS[] = {{1, 5, 0}, {2, 4, 2}, {8, 2, 2}, {2, 4, 5}};

} // namespace

bool ChannelWalker::SkipSingleChannelElement()
{
    return Skip(4) && SkipIndividualChannelStream(false); // element_instance_tag
}

bool ChannelWalker::SkipLfeChannelElement()
{
    return Skip(4) && SkipIndividualChannelStream(false); // element_instance_tag
}

bool ChannelWalker::SkipChannelPairElement()
{
    if (!Need(5))
        return false;
    m_Reader.SkipBits(4); // element_instance_tag
    bool const commonWindow = m_Reader.GetBit();
    if (commonWindow) {
        if (!Need(4) || !ParseIcsInfo() || !Need(2))
            return false;
        auto const msMaskPresent = m_Reader.GetBits(2);
        // One flag for each band of each group, so 3 groups with max_sfb 12 give 36 bits.
        if (msMaskPresent == 1 && !Skip(m_GroupCount * m_MaxSfb)) // ms_used
            return false;
    }
    // With a common window both streams use the layout read above; otherwise each reads its own.
    return SkipIndividualChannelStream(commonWindow) && SkipIndividualChannelStream(commonWindow);
}

bool ChannelWalker::SkipCouplingChannelElement()
{
    if (!Need(8))
        return false;
    m_Reader.SkipBits(4); // element_instance_tag
    bool const indSwCceFlag = m_Reader.GetBit();
    unsigned const targets = m_Reader.GetBits(3) + 1;

    // One gain list per target, and one more for a channel pair with both cc_l and cc_r set: 3
    // targets with one such pair give 4 lists.
    unsigned gainElementLists = targets;
    for (unsigned target = 0; target < targets; ++target) {
        if (!Need(5))
            return false;
        bool const targetIsCpe = m_Reader.GetBit();
        m_Reader.SkipBits(4); // cc_target_tag_select
        if (targetIsCpe && !Need(2))
            return false;
        if (targetIsCpe && m_Reader.GetBits(2) == 0b11) // cc_l, cc_r
            ++gainElementLists;
    }
    if (!Skip(4) || !SkipIndividualChannelStream(false)) // cc_domain, gain_element_sign, gain_element_scale
        return false;

    // The gain lists have one codeword per scaled band of the coupling channel, so its stream must
    // be walked before this count.
    size_t scaledBands = 0;
    for (auto const& group : Groups())
        for (auto const& section : group.Sections())
            scaledBands += CountScaledBands(section);

    for (unsigned list = 1; list < gainElementLists; ++list) {
        if (!indSwCceFlag && !Need(1))
            return false;
        // An independently switched element has no flag in the stream: the short circuit reads no
        // bit and takes one common gain.
        bool const commonGain = indSwCceFlag || m_Reader.GetBit();
        if (!SkipCodewords(GetCodebooks().scalefactor, commonGain ? 1 : scaledBands))
            return false;
    }
    return true;
}

bool ChannelWalker::SkipIndividualChannelStream(bool commonWindow)
{
    if (!Skip(8)) // global_gain
        return false;
    if (!commonWindow && !(Need(4) && ParseIcsInfo()))
        return false;
    if (!SkipSectionData() || !SkipScaleFactorData())
        return false;

    if (!Need(1) || (m_Reader.GetBit() && !SkipPulseData()))
        return false;
    if (!Need(1))
        return false;
    if (m_Reader.GetBit())
        SkipTnsData();
    if (!Need(1))
        return false;
    if (m_Reader.GetBit())
        SkipGainControlData();
    return SkipSpectralData();
}

// Callers must have made sure of the first 4 bits, which are read unchecked.
bool ChannelWalker::ParseIcsInfo()
{
    m_Reader.SkipBits(1); // ics_reserved_bit
    m_WindowSequence = static_cast<WindowSequence_e>(m_Reader.GetBits(2));
    m_Reader.SkipBits(1); // window_shape
    m_GroupCount = 1;
    m_Groups[0].windows = 1;

    if (IsShort()) {
        if (!Need(11))
            return false;
        m_MaxSfb = m_Reader.GetBits(4);
        GroupShortWindows(m_Reader.GetBits(7));
        // Cut to max_sfb + 1 entries, so that a section with coefficients that reaches past
        // max_sfb fails the bounds check in SkipSpectralData(). If the table is shorter than that,
        // the final check of this method fails.
        m_SwbOffsets = m_Tables.shortOffsets.first(std::min<size_t>(m_MaxSfb + 1, m_Tables.shortOffsets.size()));
    } else {
        if (!Need(7))
            return false;
        m_MaxSfb = m_Reader.GetBits(6);
        bool const predictorDataPresent = m_Reader.GetBit();
        // predictor_reset with its group number, then prediction_used
        if (predictorDataPresent && !(SkipOptional(5) && Skip(std::min(m_MaxSfb, m_Tables.predSfbMax))))
            return false;
        m_SwbOffsets = m_Tables.longOffsets;
    }
    // n bands have n + 1 offsets, so max_sfb may equal the number of bands but not exceed it.
    return m_MaxSfb < m_SwbOffsets.size();
}

// Windows 1 to 7 have one bit each, highest first; a set bit adds the window to the current group,
// a clear one opens a new group. 0b1100101 gives groups of 3, 1, 2 and 2 windows. With all bits
// clear there are 8 groups, which just fills m_Groups. Relies on ParseIcsInfo() having put window
// 0 into group 0.
void ChannelWalker::GroupShortWindows(unsigned scaleFactorGrouping)
{
    for (unsigned joinsPrevious = 1U << 6; joinsPrevious != 0; joinsPrevious >>= 1) {
        if (scaleFactorGrouping & joinsPrevious)
            ++m_Groups[m_GroupCount - 1].windows;
        else
            m_Groups[m_GroupCount++].windows = 1;
    }
}

bool ChannelWalker::SkipSectionData()
{
    unsigned const sectBits = IsShort() ? 3 : 5;
    unsigned const sectEscVal = (1U << sectBits) - 1;

    for (auto& group : Groups()) {
        group.sectionCount = 0;
        for (unsigned band = 0; band < m_MaxSfb && !AtEnd();) {
            // Sections of length 0 do not advance the band, so the section count needs its own
            // limit to stay within the array.
            if (group.sectionCount == group.sections.size() || !Need(4))
                return false;
            unsigned const codebook = m_Reader.GetBits(4);
            if (codebook == RESERVED_HCB)
                return false;

            unsigned const start = band;
            unsigned increment = 0;
            // An increment of all ones means that another follows: with 3 bits, 7, 7, 2 make a
            // section of 16 bands, and 7, 0 one of 7.
            do {
                if (!Need(sectBits))
                    return false;
                increment = m_Reader.GetBits(sectBits);
                band += increment;
            } while (increment == sectEscVal && !AtEnd());
            if (band >= MAX_BANDS)
                return false;
            group.sections[group.sectionCount++] = {static_cast<uint8_t>(codebook), static_cast<uint8_t>(start),
                                                    static_cast<uint8_t>(band)};
        }
    }
    return true;
}

size_t ChannelWalker::CountScaledBands(Section_t const& section) const
{
    // The subtraction cannot wrap, as SkipSectionData() opens a section only at a band below
    // max_sfb.
    return section.codebook == ZERO_HCB ? 0 : std::min<unsigned>(section.end, m_MaxSfb) - section.start;
}

bool ChannelWalker::SkipScaleFactorData()
{
    // Spans all groups, since only the first noise band of the channel is stored plainly. A first
    // noise section of 5 bands takes 9 bits and 4 codewords; an empty section must not use up the
    // flag.
    bool noisePcmFlag = true;
    for (auto const& group : Groups()) {
        for (auto const& section : group.Sections()) {
            size_t codewords = CountScaledBands(section);
            if (section.codebook == NOISE_HCB && noisePcmFlag && codewords > 0) {
                if (!Skip(9)) // the first noise energy is a plain number
                    return false;
                noisePcmFlag = false;
                --codewords;
            }
            if (!SkipCodewords(GetCodebooks().scalefactor, codewords))
                return false;
        }
    }
    return true;
}

bool ChannelWalker::SkipPulseData()
{
    if (!Need(8))
        return false;
    size_t const pulses = m_Reader.GetBits(2) + 1;
    m_Reader.SkipBits(6);    // pulse_start_sfb
    return Skip(pulses * 9); // pulse_offset, pulse_amp
}

void ChannelWalker::SkipTnsData()
{
    size_t const windows = IsShort() ? MAX_WINDOWS : 1;
    size_t const nFiltBits = IsShort() ? 1 : 2;
    size_t const lengthBits = IsShort() ? 4 : 6;
    size_t const orderBits = IsShort() ? 3 : 5;

    for (size_t window = 0; window < windows && Need(nFiltBits); ++window) {
        unsigned const filters = m_Reader.GetBits(nFiltBits);
        if (filters == 0)
            continue;
        if (!Need(1))
            return;
        size_t const coefBits = m_Reader.GetBit() ? 4 : 3; // coef_res
        for (unsigned filter = 0; filter < filters; ++filter) {
            if (!Skip(lengthBits) || !Need(orderBits))
                return;
            size_t const order = m_Reader.GetBits(orderBits);
            if (order == 0)
                continue;
            if (!Need(2))
                return;
            m_Reader.SkipBits(1); // direction
            size_t const coefCompress = m_Reader.GetBits(1);
            // Compression drops one bit per coefficient: order 7 at 4 bits takes 21 bits instead
            // of 28.
            if (!Skip(order * (coefBits - coefCompress)))
                return;
        }
    }
}

void ChannelWalker::SkipGainControlData()
{
    if (!Need(2))
        return;
    auto const& windows = GAIN_WINDOWS[static_cast<size_t>(m_WindowSequence)];
    for (unsigned bands = m_Reader.GetBits(2); bands > 0; --bands) {
        for (unsigned window = 0; window < windows.count; ++window) {
            if (!Need(3))
                return;
            size_t const adjustNum = m_Reader.GetBits(3);
            size_t const locationBits = window == 0 ? windows.firstLocationBits : windows.laterLocationBits;
            if (!Skip(adjustNum * (4 + locationBits))) // alevcode, aloccode
                return;
        }
    }
}

bool ChannelWalker::SkipSpectralData()
{
    for (auto const& group : Groups()) {
        for (auto const [codebook, start, end] : group.Sections()) {
            // Codebooks above 11 have scalefactor codewords but no coefficients.
            if (codebook == ZERO_HCB || codebook > ESC_HCB)
                continue;
            if (end == start || end >= m_SwbOffsets.size())
                return false;
            // Offsets are for one window, and the group's windows share the section: a width of 16
            // in a group of 3 windows gives 48 coefficients.
            unsigned const width = m_SwbOffsets[end] - m_SwbOffsets[start];
            if (!SkipCoefficients(codebook, width * group.windows))
                return false;
        }
    }
    return true;
}

// The codebook must be 1 to 11. Where values carry their signs it is enough to pass the codewords;
// otherwise the sign bits and escapes after each codeword depend on the magnitudes, so each symbol
// has to be found.
bool ChannelWalker::SkipCoefficients(unsigned codebook, unsigned count)
{
    auto const& codes = GetCodebooks().spectral[codebook - 1];
    auto const [dimension, magnitudeBase] = SPECTRAL_CODEBOOKS[codebook - 1];
    if (magnitudeBase == 0)
        return SkipCodewords(codes, count / dimension);

    for (unsigned tuples = count / dimension; tuples > 0; --tuples) {
        int index = 0;
        if (!codes.FindSymbol(m_Reader, index))
            return false;
        unsigned signBits = 0;
        unsigned escapes = 0;
        // Each nonzero magnitude has a sign bit and each 16 an escape sequence. In base 17, index
        // 273 = 16 * 17 + 1 gives 2 signs and 1 escape. Leading digits that the loop does not
        // reach are zero magnitudes and add nothing.
        for (auto digits = static_cast<unsigned>(index); digits != 0; digits /= magnitudeBase) {
            signBits += digits % magnitudeBase != 0;
            escapes += digits % magnitudeBase == ESC_FLAG;
        }
        // The signs of the tuple come before its escapes, and the clamp keeps the skip within the
        // data.
        m_Reader.SkipBits(std::min<size_t>(signBits, m_Reader.GetBitsRemaining()));
        for (; escapes > 0; --escapes)
            if (!DecodeEscapeSequence())
                return false;
    }
    return true;
}

// The number of ones before the first zero sets the length of the word: 110 is followed by 2 + 4 =
// 6 bits. The loop's GetBit() also consumes the zero.
bool ChannelWalker::DecodeEscapeSequence()
{
    size_t prefixLength = 0;
    while (m_Reader.GetBitsRemaining() >= 2 && m_Reader.GetBit())
        ++prefixLength;
    return Skip(prefixLength + 4); // escape_word
}

} // namespace Vyr::Aac
