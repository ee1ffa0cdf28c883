/*
 * Looks up the channel count and label of a channel configuration in one table, whose order must
 * match the values of ChannelConfig_e.
 */
#include <vyr/media/sound/SoundInfo.h>

#include <qen/Log.h>

#include <iterator>

namespace Vyr {
namespace {

struct Layout_t {
    char const* label;
    unsigned channelCount;
};

// The count is not always the sum of the label: 3/2 has 6 channels and 3/4 has 8.
constexpr Layout_t LAYOUTS[] = {
    {"1/0", 1}, {"2/0", 2}, {"3/0", 3}, {"2/1", 3},   {"3/1", 4},     {"2/2", 4},
    {"3/2", 6}, {"3/4", 8}, {"2+2", 4}, {"2+2+2", 6}, {"2+2+2+2", 8}, {"2+2+2+2+2+2+2+2", 16},
};

} // namespace

unsigned SoundInfo_t::GetChannelCount(ChannelConfig_e channelConfig)
{
    auto const index = static_cast<unsigned>(channelConfig);
    // A value beyond the table is logged and counts as no channels.
    if (index < std::size(LAYOUTS))
        return LAYOUTS[index].channelCount;
    Qen::MyPrintf("SoundInfo_t: Invalid channel configuration: %u", index);
    return 0;
}

std::string GetSoundInfoString(SoundInfo_t const& info)
{
    auto const index = static_cast<unsigned>(info.channelConfig);
    return std::to_string(info.sampleRate) + "Hz " + (index < std::size(LAYOUTS) ? LAYOUTS[index].label : "");
}

} // namespace Vyr
