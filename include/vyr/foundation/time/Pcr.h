#pragma once

#include <vyr/Export.h>

#include <cstdint>

namespace Vyr {

/// A time or a duration on the 27 MHz MPEG-2 system clock (ISO/IEC 13818-1, 2.4.2).
///
/// Values live on a circle of about 26.5 hours: sums and differences wrap where the PCR field wraps, and a value is
/// later than another when it lies less than half the circle ahead. Arithmetic gives the invalid value no special
/// treatment, so check IsValid first.
class VYR_API Pcr {
public:
    static constexpr uint64_t BASE_FREQUENCY = 90'000;
    static constexpr uint64_t CLOCK_FREQUENCY = 27'000'000;
    static constexpr uint16_t EXT_RANGE = 300;
    static constexpr uint64_t BASE_RANGE = uint64_t{1} << 33;
    static constexpr uint64_t VALUE_RANGE = BASE_RANGE * EXT_RANGE;
    static constexpr uint16_t MAX_EXT = EXT_RANGE - 1;
    static constexpr uint64_t MAX_BASE = BASE_RANGE - 1;
    static constexpr uint64_t MAX_VALUE = VALUE_RANGE - 1;

    /// The invalid value, which stands for "no time".
    constexpr Pcr() = default;
    /// From a count of 27 MHz ticks.
    constexpr explicit Pcr(uint64_t value) : m_Value(value % VALUE_RANGE) {}
    /// From a 90 kHz base and its 27 MHz extension; a PTS or DTS is `Pcr(pts, 0)`.
    constexpr Pcr(uint64_t base, uint16_t ext) : m_Value((base & MAX_BASE) * EXT_RANGE + ext % EXT_RANGE) {}

    constexpr Pcr& operator=(uint64_t const& value)
    {
        SetValue(value);
        return *this;
    }

    constexpr uint64_t GetValue() const { return m_Value; }
    constexpr uint64_t GetBase() const { return m_Value / EXT_RANGE; }
    constexpr uint16_t GetExt() const { return static_cast<uint16_t>(m_Value % EXT_RANGE); }

    constexpr void SetValue(uint64_t value) { m_Value = value % VALUE_RANGE; }
    /// Keeps the extension, which is 15 for the invalid value.
    constexpr void SetBase(uint64_t base) { *this = Pcr(base, GetExt()); }
    constexpr void SetExt(uint16_t ext) { m_Value = GetBase() * EXT_RANGE + ext % EXT_RANGE; }

    constexpr bool IsValid() const { return m_Value < VALUE_RANGE; }
    constexpr void SetInvalid() { m_Value = INVALID; }

    constexpr Pcr operator+(Pcr const& other) const { return Pcr(m_Value + other.m_Value); }
    /// The distance forwards from `other` to this value.
    constexpr Pcr operator-(Pcr const& other) const
    {
        return Pcr(other.m_Value <= m_Value ? m_Value - other.m_Value : m_Value + VALUE_RANGE - other.m_Value);
    }
    constexpr Pcr& operator+=(Pcr const& other) { return *this = *this + other; }
    constexpr Pcr& operator-=(Pcr const& other) { return *this = *this - other; }

    /// The distance the shorter way round.
    static constexpr Pcr AbsDiff(Pcr const& a, Pcr const& b) { return a.IsLaterThan(b) ? a - b : b - a; }

    constexpr bool operator==(Pcr const& other) const = default;
    constexpr bool IsLaterThan(Pcr const& other) const
    {
        return *this != other && (*this - other).m_Value < VALUE_RANGE / 2;
    }
    constexpr bool IsSameOrLaterThan(Pcr const& other) const { return *this == other || IsLaterThan(other); }
    constexpr bool IsSameOrEarlierThan(Pcr const& other) const { return !IsLaterThan(other); }
    constexpr bool IsEarlierThan(Pcr const& other) const { return !IsSameOrLaterThan(other); }
    /// A strict order only among values that lie within half the circle of each other.
    constexpr bool operator<(Pcr const& other) const { return IsEarlierThan(other); }

private:
    static constexpr uint64_t INVALID = ~uint64_t{0};

    uint64_t m_Value = INVALID;
};

} // namespace Vyr
