#pragma once

#include <qen/Export.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace Qen {

/// An IPv4 address; 0.0.0.0 by default and for bad text. In the integer form the first octet is the most significant.
class QEN_API CIpAddress {
public:
    constexpr CIpAddress() = default;
    constexpr explicit CIpAddress(uint32_t address) : m_Address(address) {}
    explicit CIpAddress(std::string_view text) { SetIp(text); }

    /// False for bad text.
    bool SetIp(std::string_view text);
    std::string GetIp() const;
    constexpr void SetIpInt(uint32_t address) { m_Address = address; }
    constexpr uint32_t GetIpInt() const { return m_Address; }

    /// Anything but 0.0.0.0.
    constexpr bool IsValid() const { return m_Address != 0; }
    constexpr bool IsMulticast() const { return m_Address >> 28 == 0xE; }

    constexpr auto operator<=>(CIpAddress const&) const = default;

private:
    uint32_t m_Address = 0;
};

/// An IPv6 address; :: by default and for bad text. Bytes are in network order.
class QEN_API CIpV6Address {
public:
    static constexpr size_t SIZE = 16;

    CIpV6Address() = default;
    /// Copies SIZE bytes.
    explicit CIpV6Address(unsigned char const* bytes);
    explicit CIpV6Address(std::string_view text) { SetIp(text); }

    /// False for bad text.
    bool SetIp(std::string_view text);
    std::string GetIp() const;
    /// Writes SIZE bytes.
    void FillIp(unsigned char* bytes) const;

    /// Anything but ::.
    bool IsValid() const { return *this != CIpV6Address(); }
    bool IsMulticast() const { return m_Bytes[0] == 0xFF; }

    auto operator<=>(CIpV6Address const&) const = default;

private:
    std::array<unsigned char, SIZE> m_Bytes{};
};

/// An Ethernet address; all zeros by default and for bad text. In the 48-bit integer form the first byte is the most
/// significant.
class QEN_API CMacAddress {
public:
    constexpr CMacAddress() = default;
    constexpr explicit CMacAddress(uint64_t address) : m_Address(address & 0xFFFF'FFFF'FFFF) {}
    explicit CMacAddress(std::string_view text) { Set(text); }

    /// Takes six pairs of hexadecimal digits parted by ':' or '-'. False for anything else.
    bool Set(std::string_view text);
    /// As in "00:1B:21:0A:FF:03".
    std::string GetMac() const;
    constexpr uint64_t GetMacInt() const { return m_Address; }

    /// Anything but all zeros.
    constexpr bool IsValid() const { return m_Address != 0; }

    constexpr auto operator<=>(CMacAddress const&) const = default;

private:
    uint64_t m_Address = 0;
};

} // namespace Qen
