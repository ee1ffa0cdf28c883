#pragma once

#include <cstdint>

/// Arithmetic on RTP sequence numbers, which wrap at 65536.
namespace Vyr::Sequence {

constexpr uint16_t Next(uint16_t number)
{
    return static_cast<uint16_t>(number + 1);
}

/// The steps forward from one number to the other.
constexpr uint16_t Distance(uint16_t from, uint16_t to)
{
    return static_cast<uint16_t>(to - from);
}

/// The same by the shorter way round: negative when `to` is the older.
constexpr int Offset(uint16_t from, uint16_t to)
{
    return static_cast<int16_t>(Distance(from, to));
}

constexpr bool IsBefore(uint16_t number, uint16_t other)
{
    return Offset(other, number) < 0;
}

/// The count nearest to `reference` whose low 16 bits are `number`.
constexpr int64_t Extend(int64_t reference, uint16_t number)
{
    return reference + Offset(static_cast<uint16_t>(reference), number);
}

} // namespace Vyr::Sequence
