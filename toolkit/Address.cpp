/*
 * Converts IPv4, IPv6 and MAC addresses between text and their stored form. IPv4 is kept as an
 * integer in host byte order, IPv6 as bytes in network order and a MAC as the low 48 bits of an
 * integer. A text that does not parse leaves the address at zero, not at its former value.
 */
#include <qen/Address.h>

#include <qen/Str.h>

#include <algorithm>
#include <charconv>

#include <arpa/inet.h>

namespace Qen {
namespace {

constexpr size_t MAC_SIZE = 6;

bool ParseIp(int family, std::string_view text, void* address)
{
    return text.find('\0') == std::string_view::npos && inet_pton(family, std::string(text).c_str(), address) == 1;
}

std::string FormatIp(int family, void const* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, address, text, sizeof text);
    return text;
}

} // namespace

bool CIpAddress::SetIp(std::string_view text)
{
    in_addr address{};
    bool const parsed = ParseIp(AF_INET, text, &address);
    m_Address = parsed ? ntohl(address.s_addr) : 0;
    return parsed;
}

std::string CIpAddress::GetIp() const
{
    in_addr const address{htonl(m_Address)};
    return FormatIp(AF_INET, &address);
}

CIpV6Address::CIpV6Address(unsigned char const* bytes)
{
    std::copy_n(bytes, SIZE, m_Bytes.begin());
}

bool CIpV6Address::SetIp(std::string_view text)
{
    // Parses straight into the stored bytes, which are therefore cleared on failure.
    bool const parsed = ParseIp(AF_INET6, text, m_Bytes.data());
    if (!parsed)
        m_Bytes = {};
    return parsed;
}

std::string CIpV6Address::GetIp() const
{
    return FormatIp(AF_INET6, m_Bytes.data());
}

void CIpV6Address::FillIp(unsigned char* bytes) const
{
    std::copy(m_Bytes.begin(), m_Bytes.end(), bytes);
}

bool CMacAddress::Set(std::string_view text)
{
    m_Address = 0;
    // Six pairs of digits and five separators: 17 characters.
    if (text.size() != MAC_SIZE * 3 - 1)
        return false;
    uint64_t address = 0;
    for (size_t at = 0; at < text.size(); at += 3) {
        uint8_t byte = 0;
        char const* const digits = text.data() + at;
        // Colons and dashes are both accepted, even mixed.
        bool const parted = at == 0 || text[at - 1] == ':' || text[at - 1] == '-';
        if (!parted || std::from_chars(digits, digits + 2, byte, 16).ptr != digits + 2)
            return false;
        address = address << 8 | byte;
    }
    m_Address = address;
    return true;
}

std::string CMacAddress::GetMac() const
{
    // Byte 0 is the highest, shifted down by 40 bits.
    auto const byte = [this](size_t index) { return static_cast<uint8_t>(m_Address >> 8 * (MAC_SIZE - 1 - index)); };
    return Str::Format("%02X:%02X:%02X:%02X:%02X:%02X", byte(0), byte(1), byte(2), byte(3), byte(4), byte(5));
}

} // namespace Qen
