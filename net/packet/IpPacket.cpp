#include <vyr/net/packet/IpPacket.h>

#include "net/packet/Checksum.h"

namespace Vyr {

void IpPacket::SetDefaults()
{
    m_Data[0] = 0x45; // version 4, five words
    SetDiffServ(0x08);
    StoreBe32(At(4), 0); // identification, flags, fragment offset
    SetTtl(255);
}

void IpPacket::FinalizeHeader()
{
    SetChecksum(0);
    SetChecksum(InternetChecksum().Add({At(0), CountPresent(0, GetHeaderSize())}).Get());
}

} // namespace Vyr
