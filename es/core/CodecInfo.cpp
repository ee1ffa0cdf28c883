/*
 * Turns the enumerators of audio and video codec descriptions into channel counts, sample widths
 * and text. The enumerators serve as row numbers into constant tables, so the order of the rows
 * matters. RowOf does the lookup and answers a value past the end with an empty row, which the
 * count getters log and the string builders pass over in silence. The descriptions themselves are
 * left unchanged.
 */
#include <vyr/es/core/AudioCodecInfo.h>
#include <vyr/es/core/VideoCodecInfo.h>

#include <qen/Log.h>

#include <iterator>

namespace Vyr {
namespace {

struct ChannelLayout_t {
    // Must not be null by default: RowOf hands out a default-built row, and its text is appended
    // to a std::string.
    char const* text = "";
    unsigned count = 0;
};

// The count is stored because it does not always follow from the text: 3/2 has 6 channels and 3/4
// has 8.
constexpr ChannelLayout_t CHANNEL_LAYOUTS[] = {{"?", 0},   {"1+1", 2}, {"1/0", 1},   {"2/0", 2},     {"3/0", 3},
                                               {"2/1", 3}, {"3/1", 4}, {"2/2", 4},   {"3/2", 6},     {"3/3", 6},
                                               {"3/4", 8}, {"2+2", 4}, {"2+2+2", 6}, {"2+2+2+2", 8}, {"?", 0}};
constexpr unsigned SAMPLE_BITS[] = {0, 16, 20, 24, 32};

constexpr std::string_view PROFILE_TEXTS[] = {
    "??P@",    "SP@",    "MP@",      "422P@",    "SNRP@",      "SPATIALP@",   "HP@",      "BP@",
    "CBP@",    "MP@",    "EXTP@",    "HPP@",     "H10P@",      "H422P@",      "H444P@",   "MHMP@",
    "MHMIP@",  "HM10P@", "MHM10IP@", "MHM422P@", "MHM42210P@", "MHM42210IP@", "MSTILLP@", "FRXP@",
    "FRXHTP@", "H10IP@", "H422IP@",  "H444IP@",  "BSTP@",      "??P@"};
constexpr std::string_view LEVEL_TEXTS[] = {"??L",  "LL", "ML",   "H1440L", "HL", "L1",   "L1.B", "L1.1", "L1.2",
                                            "L1.3", "L2", "L2.1", "L2.2",   "L3", "L3.1", "L3.2", "L4",   "L4.1",
                                            "L4.2", "L5", "L5.1", "L5.2",   "L6", "L6.1", "L6.2", "??L"};
constexpr std::string_view TIER_TEXTS[] = {"", "-MT", "-HT"};

// Ties the number of rows to the value of Invalid, so that a table left behind by its enumeration
// stops the build. The order of the rows is not checked.
static_assert(std::size(CHANNEL_LAYOUTS) == static_cast<size_t>(AudioCodecInfo_t::ChannelConfig_e::Invalid) + 1);
static_assert(std::size(PROFILE_TEXTS) == static_cast<size_t>(VideoCodecInfo_t::Profile_e::Invalid) + 1);
static_assert(std::size(LEVEL_TEXTS) == static_cast<size_t>(VideoCodecInfo_t::Level_e::Invalid) + 1);

/// The row of an enumerator, or an empty one for a value beyond the table.
template <typename Row, size_t SIZE, typename Enum>
Row RowOf(Row const (&table)[SIZE], Enum value)
{
    // A negative enumerator would wrap to a huge index and so fail the bound as well.
    auto const index = static_cast<size_t>(value);
    return index < SIZE ? table[index] : Row{};
}

} // namespace

bool AudioCodecInfo_t::operator==(AudioCodecInfo_t const& other) const
{
    // A field counts towards equality only when it is listed here.
    return sampleRate == other.sampleRate && channelConfig == other.channelConfig &&
           parametricStereo == other.parametricStereo && bitsPerSample == other.bitsPerSample &&
           mpegLayer == other.mpegLayer && ac4FrameRateIndex == other.ac4FrameRateIndex;
}

// Returns 0, after logging, both for a row without a count and for a value past the table, so a
// caller that divides by the result has to test it first.
unsigned AudioCodecInfo_t::GetChannelCount() const
{
    unsigned const count = RowOf(CHANNEL_LAYOUTS, channelConfig).count;
    if (count == 0)
        Qen::MyPrintf("AudioCodecInfo_t: Invalid channel configuration: %u", static_cast<unsigned>(channelConfig));
    return count;
}

unsigned AudioCodecInfo_t::GetBitsPerSample() const
{
    unsigned const bits = RowOf(SAMPLE_BITS, bitsPerSample);
    if (bits == 0)
        Qen::MyPrintf("AudioCodecInfo_t: Invalid bps configuration: %u", static_cast<unsigned>(bitsPerSample));
    return bits;
}

std::string GetAudioCodecInfoString(AudioCodecInfo_t const& info)
{
    std::string text = std::to_string(info.sampleRate) + "Hz " + RowOf(CHANNEL_LAYOUTS, info.channelConfig).text;
    // Asks the table directly, so an unknown width is left out and not logged: 48000 with 2/0 and
    // 16 bits gives "48000Hz 2/0 (16 bits)".
    if (unsigned const bits = RowOf(SAMPLE_BITS, info.bitsPerSample))
        text += " (" + std::to_string(bits) + " bits)";
    return text;
}

bool VideoCodecInfo_t::operator==(VideoCodecInfo_t const& other) const
{
    return picture == other.picture && aspectNumerator == other.aspectNumerator &&
           aspectDenominator == other.aspectDenominator && profile == other.profile && level == other.level &&
           tier == other.tier;
}

std::string GetVideoCodecInfoString(VideoCodecInfo_t const& info)
{
    std::string text = GetPictureInfoString(info.picture);
    text += std::to_string(info.aspectNumerator) + "x " + std::to_string(info.aspectDenominator);
    text += RowOf(PROFILE_TEXTS, info.profile);
    text += RowOf(LEVEL_TEXTS, info.level);
    text += RowOf(TIER_TEXTS, info.tier);
    return text;
}

PictureInfo_t ConvertCodecInfoToPictureInfo(VideoCodecInfo_t const& info)
{
    // In this copy the aspect ratio of the codec info replaces the picture's own; a known scan
    // type is kept.
    PictureInfo_t picture = info.picture;
    picture.aspectNumerator = info.aspectNumerator;
    picture.aspectDenominator = info.aspectDenominator;
    if (picture.scanType == PictureInfo_t::ScanType_e::Unknown)
        picture.scanType = PictureInfo_t::ScanType_e::Progressive;
    return picture;
}

} // namespace Vyr
