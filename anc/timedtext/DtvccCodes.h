#pragma once

#include <cstdint>

/// CEA-708, code sets C0 and C1.
namespace Vyr::Dtvcc {

inline constexpr uint8_t ETX = 0x03;
inline constexpr uint8_t CARRIAGE_RETURN = 0x0D;

inline constexpr uint8_t SET_CURRENT_WINDOW = 0x80; ///< plus the window id
inline constexpr uint8_t CLEAR_WINDOWS = 0x88;
inline constexpr uint8_t DELETE_WINDOWS = 0x8C;
inline constexpr uint8_t SET_PEN_ATTRIBUTES = 0x90;
inline constexpr uint8_t SET_PEN_COLOR = 0x91;
inline constexpr uint8_t SET_PEN_LOCATION = 0x92;
inline constexpr uint8_t DEFINE_WINDOW = 0x98; ///< plus the window id

} // namespace Vyr::Dtvcc
