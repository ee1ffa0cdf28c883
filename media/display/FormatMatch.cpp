/*
 * Picks the display format that suits a picture best from those a display supports. FindRule looks
 * up the picture's frame rate, height and scan type in the constant table RULES, and
 * GetBestFormatMatch walks that rule's candidates in order until it meets a supported one. When no
 * rule or no candidate fits, the first supported format is used, or Unknown if the list is empty.
 */
#include <vyr/media/display/FormatMatch.h>

#include <algorithm>
#include <array>
#include <optional>

namespace Vyr {
namespace {

using enum DisplayFormat_e;
using ScanType_e = PictureInfo_t::ScanType_e;

// A closed range: both ends belong to it, so {25, 28} takes 25, 26, 27 and 28.
struct Range_t {
    uint64_t first;
    uint64_t last;

    bool Contains(uint64_t value) const { return value >= first && value <= last; }
};

// Links one class of pictures to its display formats. No two rows of RULES match the same picture,
// so the order of the rows is free, whereas the order of the candidates within a row decides. A
// new row that overlaps another would end this, because FindRule returns the first match.
struct Rule_t {
    Range_t rate; ///< whole frames a second, so that 29 stands for 29.97
    Range_t height;
    // Empty matches every scan type. Where it is set, a scan type without a row of its own finds
    // no rule: interlaced input of 1080 lines at 24 frames a second, for example.
    std::optional<ScanType_e> scan;
    std::array<DisplayFormat_e, 8> candidates; ///< the best first, filled up with Unknown
};

constexpr uint64_t MAX = UINT64_MAX;
constexpr std::nullopt_t ANY = std::nullopt;
constexpr ScanType_e PROGRESSIVE = ScanType_e::Progressive;
constexpr ScanType_e SEGMENTED = ScanType_e::SegmentedFrame;
constexpr ScanType_e INTERLACED = ScanType_e::Interlaced;

// clang-format off
constexpr auto RULES = std::to_array<Rule_t>({
    {{23, 23},  {720, 1079},  ANY,
        {Hd720p2398, Hd1080p2398, Uhd2160p2398}},
    {{23, 23},  {1080, 2159}, PROGRESSIVE,
        {Hd1080p2398, Uhd2160p2398, Hd720p2398}},
    {{23, 23},  {1080, 2159}, SEGMENTED,
        {Hd1080Psf2398}},
    {{23, 23},  {2160, MAX},  ANY,
        {Uhd2160p2398, Hd1080p2398, Hd720p2398}},

    {{24, 24},  {720, 1079},  ANY,
        {Hd720p24, Hd1080p24, Uhd2160p24}},
    {{24, 24},  {1080, 2159}, PROGRESSIVE,
        {Hd1080p24, Uhd2160p24, Hd720p24}},
    {{24, 24},  {1080, 2159}, SEGMENTED,
        {Hd1080Psf24}},
    {{24, 24},  {2160, MAX},  ANY,
        {Uhd2160p24, Hd1080p24, Hd720p24}},

    {{25, 28},  {576, 719},   ANY,
        {Sd576i25, Hd1080i25, Hd720p25, Hd1080p25, Uhd2160p25, Hd720p50, Hd1080p50, Uhd2160p50}},
    {{25, 28},  {720, 1079},  ANY,
        {Hd720p25, Hd1080p25, Uhd2160p25, Hd720p50, Hd1080p50, Uhd2160p50, Hd1080i25}},
    {{25, 28},  {1080, 2159}, PROGRESSIVE,
        {Hd1080p25, Uhd2160p25, Hd720p25, Hd1080p50, Uhd2160p50, Hd720p50, Hd1080i25}},
    {{25, 28},  {1080, 2159}, SEGMENTED,
        {Hd1080Psf25}},
    {{25, 28},  {1080, 2159}, INTERLACED,
        {Hd1080i25, Hd1080p25, Uhd2160p25, Hd720p25, Hd1080p50, Uhd2160p50, Hd720p50}},
    {{25, 28},  {2160, MAX},  ANY,
        {Uhd2160p25, Hd1080p25, Hd720p25, Uhd2160p50, Hd1080p50, Hd720p50, Hd1080i25}},

    {{29, 29},  {480, 719},   ANY,
        {Sd480i2997, Hd1080i2997, Hd720p2997, Hd1080p2997, Uhd2160p2997, Hd720p5994, Hd1080p5994, Uhd2160p5994}},
    {{29, 29},  {720, 1079},  ANY,
        {Hd720p2997, Hd1080p2997, Uhd2160p2997, Hd720p5994, Hd1080p5994, Uhd2160p5994, Hd1080i2997}},
    {{29, 29},  {1080, 2159}, PROGRESSIVE,
        {Hd1080p2997, Uhd2160p2997, Hd720p2997, Hd1080p5994, Uhd2160p5994, Hd720p5994, Hd1080i2997}},
    {{29, 29},  {1080, 2159}, SEGMENTED,
        {Hd1080Psf2997}},
    {{29, 29},  {1080, 2159}, INTERLACED,
        {Hd1080i2997, Hd1080p2997, Uhd2160p2997, Hd720p2997, Hd1080p5994, Uhd2160p5994, Hd720p5994}},
    {{29, 29},  {2160, MAX},  ANY,
        {Uhd2160p2997, Hd1080p2997, Hd720p2997, Uhd2160p5994, Hd1080p5994, Hd720p5994, Hd1080i2997}},

    {{30, 49},  {720, 1079},  ANY,
        {Hd720p30, Hd1080p30, Uhd2160p30, Hd720p60, Hd1080p60, Uhd2160p60, Hd1080i30}},
    {{30, 49},  {1080, 2159}, PROGRESSIVE,
        {Hd1080p30, Uhd2160p30, Hd720p30, Hd1080p60, Uhd2160p60, Hd720p60, Hd1080i30}},
    {{30, 49},  {1080, 2159}, SEGMENTED,
        {Hd1080Psf30}},
    {{30, 49},  {1080, 2159}, INTERLACED,
        {Hd1080i30, Hd1080p30, Uhd2160p30, Hd720p30, Hd1080p60, Uhd2160p60, Hd720p60}},
    {{30, 49},  {2160, MAX},  ANY,
        {Uhd2160p30, Hd1080p30, Hd720p30, Uhd2160p60, Hd1080p60, Hd720p60, Hd1080i30}},

    {{50, 58},  {720, 1079},  ANY,
        {Hd720p50, Hd1080p50, Uhd2160p50, Hd720p25, Hd1080p25, Uhd2160p25, Hd1080i25}},
    {{50, 58},  {1080, 2159}, ANY,
        {Hd1080p50, Uhd2160p50, Hd720p50, Hd1080p25, Uhd2160p25, Hd720p25, Hd1080i25}},
    {{50, 58},  {2160, MAX},  ANY,
        {Uhd2160p50, Hd1080p50, Hd720p50, Uhd2160p25, Hd1080p25, Hd720p25, Hd1080i25}},

    {{59, 59},  {720, 1079},  ANY,
        {Hd720p5994, Hd1080p5994, Uhd2160p5994, Hd720p2997, Hd1080p2997, Uhd2160p2997, Hd1080i2997}},
    {{59, 59},  {1080, 2159}, ANY,
        {Hd1080p5994, Uhd2160p5994, Hd720p5994, Hd1080p2997, Uhd2160p2997, Hd720p2997, Hd1080i2997}},
    {{59, 59},  {2160, MAX},  ANY,
        {Uhd2160p5994, Hd1080p5994, Hd720p5994, Uhd2160p2997, Hd1080p2997, Hd720p2997, Hd1080i2997}},

    {{60, MAX}, {720, 1079},  ANY,
        {Hd720p60, Hd1080p60, Uhd2160p60, Hd1080p30, Uhd2160p30, Hd1080i30}},
    {{60, MAX}, {1080, 2159}, ANY,
        {Hd1080p60, Uhd2160p60, Hd720p60, Hd1080p30, Uhd2160p30, Hd720p30, Hd1080i30}},
    {{60, MAX}, {2160, MAX},  ANY,
        {Uhd2160p60, Hd1080p60, Hd720p60, Uhd2160p30, Hd1080p30, Hd720p30, Hd1080i30}},
});
// clang-format on

Rule_t const* FindRule(PictureInfo_t const& info)
{
    // Rules out the division by zero below; the caller then treats the picture as one without a
    // rule.
    if (info.frameRateDenominator == 0)
        return nullptr;
    // Integer division cuts the fraction off: 30000/1001 becomes 29 and 24000/1001 becomes 23,
    // which keeps them apart from true 30 and 24. A rate below 23 falls outside the table.
    uint64_t const rate = info.frameRateNumerator / info.frameRateDenominator;
    for (Rule_t const& rule : RULES)
        if (rule.rate.Contains(rate) && rule.height.Contains(info.height) && (!rule.scan || rule.scan == info.scanType))
            return &rule;
    return nullptr;
}

} // namespace

// For 1080 interlaced lines at 30000/1001 the candidates begin with Hd1080i2997, Hd1080p2997,
// Uhd2160p2997, Hd720p2997. A display with just Hd1080p5994 and Hd720p2997 therefore gets
// Hd720p2997, whatever the order of its list, since the candidates drive the loop.
DisplayFormat_e GetBestFormatMatch(std::vector<DisplayFormat_e> const& supported, PictureInfo_t const& info)
{
    // The unused tail of the candidates holds Unknown, which must not count as a hit even if
    // `supported` contains it.
    if (Rule_t const* const rule = FindRule(info))
        for (DisplayFormat_e const candidate : rule->candidates)
            if (candidate != Unknown && std::ranges::find(supported, candidate) != supported.end())
                return candidate;
    // The order of `supported` matters only here, where its first entry serves as the fallback.
    return supported.empty() ? Unknown : supported.front();
}

} // namespace Vyr
