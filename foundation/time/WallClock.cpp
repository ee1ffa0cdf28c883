/*
 * Reads the wall clock and converts microsecond times to fixed-length text and back.
 */
#include <vyr/foundation/time/WallClock.h>

#include <qen/Time.h>

#include <cstdio>

namespace Vyr {

uint64_t GetCurrentTime()
{
    return Qen::Time::GetWallClock();
}

std::string TimeToString(uint64_t microseconds)
{
    constexpr size_t DIGITS = 17;
    char text[24];
    std::snprintf(text, sizeof text, FILE_NAME_FORMAT_STR_PRINT, microseconds);
    return {text, DIGITS};
}

uint64_t StringToTime(std::string const& text)
{
    uint64_t microseconds = 0;
    // Text that does not scan as a number gives 0, which a caller cannot tell from a time of 0.
    return std::sscanf(text.c_str(), FILE_NAME_FORMAT_STR_SCAN, &microseconds) == 1 ? microseconds : 0;
}

} // namespace Vyr
