/*
 * Unpacks the table in m_Data into PLP entries, each with its multicast destinations. One reader
 * walks the bits from front to back and ReadMulticast takes one entry from it, so a skipped field
 * must keep its width or what follows shifts.
 */
#include <vyr/atsc3/link/Atsc3Lmt.h>

#include <qen/Address.h>
#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {
namespace {

Atsc3Lmt::IpMulticastInfo_t ReadMulticast(FieldReader& reader)
{
    Atsc3Lmt::IpMulticastInfo_t result;
    reader.Skip(32); // src_IP_add
    result.dstAddress = Qen::CIpAddress(reader.U32()).GetIp();
    reader.Skip(16); // src_UDP_port
    result.dstPort = reader.U16();
    bool const hasSid = reader.Flag();
    bool const hasContextId = reader.Flag();
    reader.Skip(6); // reserved
    reader.SkipBytes(hasSid + hasContextId);
    return result;
}

} // namespace

// A/330, 7.1.1
std::vector<Atsc3Lmt::PlpInfo_t> Atsc3Lmt::GetPlpInfo() const
{
    std::vector<PlpInfo_t> plps;
    FieldReader reader(m_Data);
    // The field holds the count less one: 0 means one PLP, 63 means 64.
    size_t const plpCount = reader.Bits(6) + 1;
    reader.Skip(2); // reserved
    while (plps.size() < plpCount && reader.BytesLeft() >= 2) {
        PlpInfo_t& plp = plps.emplace_back();
        plp.plpId = reader.Bits<uint8_t>(6);
        reader.Skip(2); // reserved
        for (unsigned count = reader.U8(); count > 0; --count) {
            IpMulticastInfo_t multicast = ReadMulticast(reader);
            // An entry cut short is dropped; those read before it stay.
            if (!reader.Ok())
                break;
            plp.multicasts.push_back(std::move(multicast));
        }
    }
    return plps;
}

} // namespace Vyr
