/*
 * Derives the SBR frequency band layout from the header fields read from the stream and the core
 * sample rate. DeriveMasterTable() finds the start and stop bands k0 and k2, splits the range into
 * band widths, evenly or by ratio, and adds them up to borders; DeriveSbrBandTables() then takes
 * the crossover band and the band counts from that master table. Results go into the header itself
 * and have meaning only after true is returned.
 */
#include "es/aac/SbrBandTables.h"

#include "es/core/ParseFailure.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

// ISO/IEC 14496-3, 4.6.18.3.2

namespace Vyr {

// Leaves out the derived fields, so a header just read can be compared with one whose tables are
// already filled.
bool SbrHeader_t::operator==(SbrHeader_t const& other) const
{
    return bsStartFreq == other.bsStartFreq && bsStopFreq == other.bsStopFreq && bsXoverBand == other.bsXoverBand &&
           bsFreqScale == other.bsFreqScale && bsAlterScale == other.bsAlterScale && bsNoiseBands == other.bsNoiseBands;
}

} // namespace Vyr

namespace Vyr::Aac {
namespace {

constexpr int QMF_BANDS = 64;
constexpr int MAX_NOISE_BANDS = 5;

/// Band widths in QMF bands; empty when there is no such table.
using Widths = std::vector<int>;

int Nint(double value)
{
    return static_cast<int>(std::lround(value));
}

double Octaves(int from, int to)
{
    return std::log2(static_cast<double>(to) / from);
}

/// Divides [from, to) into `count` bands of equal ratio, narrowest first.
Widths GeometricWidths(int from, int to, int count)
{
    // Borders are rounded first and widths taken between them, so the widths add up exactly to the
    // range: 10 to 20 in 4 bands gives borders 10, 12, 14, 17, 20 and widths 2, 2, 3, 3.
    auto const border = [&](int k) {
        return Nint(from * std::pow(static_cast<double>(to) / from, static_cast<double>(k) / count));
    };
    Widths widths;
    for (int k = 0; k < count; ++k)
        widths.push_back(border(k + 1) - border(k));
    std::ranges::sort(widths);
    return widths;
}

// Values 0 to 13 add that many steps to stopMin, with 13 reaching 64; 14 and 15 take two or three
// times k0, capped at 64.
int StopBand(int k0, int stopMin, int bsStopFreq)
{
    constexpr int STOP_STEPS = 13;
    if (bsStopFreq > STOP_STEPS)
        return std::min(QMF_BANDS, (bsStopFreq == 14 ? 2 : 3) * k0);
    auto const steps = GeometricWidths(stopMin, QMF_BANDS, STOP_STEPS);
    return std::min(QMF_BANDS, std::accumulate(steps.begin(), steps.begin() + bsStopFreq, stopMin));
}

Widths LinearWidths(SbrHeader_t const& header)
{
    int const range = header.k2 - header.k0;
    int const width = header.bsAlterScale ? 2 : 1;
    int const count = 2 * (header.bsAlterScale ? Nint(range / 4.0) : range / 2);
    if (count == 0)
        return {};

    // Rounding to an even count leaves at most two QMF bands too many or too few.
    Widths widths(static_cast<size_t>(count), width);
    // Missing QMF bands widen the top bands and surplus ones narrow the bottom bands, so widths
    // stay in ascending order. With width 2, a range of 13 gives 6 bands, the last one 3 wide; 15
    // gives 8, the first one 1 wide.
    int missing = range - count * width;
    for (auto band = widths.rbegin(); missing > 0; ++band, --missing)
        ++*band;
    for (auto band = widths.begin(); missing < 0; ++band, ++missing)
        --*band;
    return widths;
}

Widths LogarithmicWidths(SbrHeader_t const& header)
{
    constexpr double BANDS_PER_OCTAVE[] = {12, 10, 8};
    auto const region = [&](int from, int to, double warp) {
        double const bands = BANDS_PER_OCTAVE[header.bsFreqScale - 1] * Octaves(from, to);
        // Halving, rounding and doubling keeps the count even. At 10 bands per octave, 16 to 32
        // gives 10 bands, or 8 with a warp of 1.3.
        return GeometricWidths(from, to, 2 * Nint(bands / (2 * warp)));
    };

    auto widths = region(header.k0, header.k1, 1.0);
    if (widths.empty() || header.k1 == header.k2)
        return widths;
    auto upper = region(header.k1, header.k2, header.bsAlterScale ? 1.3 : 1.0);
    if (upper.empty())
        return {};

    if (upper.front() < widths.back()) {
        int const change = std::min(widths.back() - upper.front(), (upper.back() - upper.front()) / 2);
        upper.front() += change;
        upper.back() -= change;
    }
    widths.insert(widths.end(), upper.begin(), upper.end());
    return widths;
}

bool DeriveMasterTable(SbrHeader_t& header, RateTables_t const& tables)
{
    uint32_t const outputRate = 2 * tables.sampleRate;
    double const lowestStartHz = outputRate < 32000 ? 3000 : outputRate < 64000 ? 4000 : 5000;
    double const lowestStart = lowestStartHz * 2 * QMF_BANDS / outputRate;

    int const k0 = Nint(lowestStart) + tables.sbrStartOffsets[header.bsStartFreq];
    int const k2 = StopBand(k0, Nint(2 * lowestStart), header.bsStopFreq);
    if (k0 <= 0 || k2 <= k0)
        return false;
    bool const isLinear = header.bsFreqScale == 0;
    // k0 16 and k2 40 have a ratio of 2.5 and split at k1 = 32; with k2 32 there is one region and
    // k1 equals k2.
    bool const hasTwoRegions = !isLinear && static_cast<double>(k2) / k0 > 2.2449;
    header.k0 = static_cast<uint8_t>(k0);
    header.k1 = static_cast<uint8_t>(hasTwoRegions ? 2 * k0 : k2);
    header.k2 = static_cast<uint8_t>(k2);

    auto const widths = isLinear ? LinearWidths(header) : LogarithmicWidths(header);
    if (widths.empty() || widths.size() > SbrHeader_t::MAX_MASTER_BANDS)
        return false;
    header.nMaster = static_cast<uint8_t>(widths.size());
    header.fMaster[0] = header.k0;
    for (size_t band = 0; band < widths.size(); ++band)
        header.fMaster[band + 1] = static_cast<uint8_t>(header.fMaster[band] + widths[band]);
    return true;
}

} // namespace

bool DeriveSbrBandTables(SbrHeader_t& header, RateTables_t const& tables)
{
    // A zero rate would become a divisor in DeriveMasterTable().
    if (tables.sampleRate == 0)
        return Refuse("Unsupported sampling frequency: %u", tables.sampleRate);
    if (!DeriveMasterTable(header, tables) || header.bsXoverBand >= header.nMaster)
        return false;

    header.coreSampleRate = tables.sampleRate;
    header.kx = header.fMaster[header.bsXoverBand];
    // At least 1 by the check above. nMaster 14 and crossover band 3 give 11 high and 6 low bands.
    header.nHigh = static_cast<uint8_t>(header.nMaster - header.bsXoverBand);
    header.nLow = static_cast<uint8_t>((header.nHigh + 1) / 2);
    // With bsNoiseBands 2, the range from 16 to 48 gives 2 * 1.585, rounded to 3; with 0 the clamp
    // still leaves 1.
    int const noiseBands = Nint(header.bsNoiseBands * Octaves(header.kx, header.k2));
    header.nQ = static_cast<uint8_t>(std::clamp(noiseBands, 1, MAX_NOISE_BANDS));
    return true;
}

} // namespace Vyr::Aac
