#pragma once

#include <vyr/Export.h>

#include <cstdint>
#include <string>

namespace Vyr {

/// How a wall-clock time is spelled in the names of time-shift files: seventeen digits, so that names sort by time.
inline constexpr char const* FILE_NAME_FORMAT_STR_PRINT = "%017lu";
inline constexpr char const* FILE_NAME_FORMAT_STR_SCAN = "%017lu";

/// The real-time clock, in microseconds since the epoch. It can jump; pace with Qen::Time::GetTicks1M instead.
VYR_API uint64_t GetCurrentTime();

VYR_API std::string TimeToString(uint64_t microseconds);
/// 0 when the text does not begin with a number.
VYR_API uint64_t StringToTime(std::string const& text);

} // namespace Vyr
