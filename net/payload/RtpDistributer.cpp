#include <vyr/net/payload/RtpDistributer.h>

namespace Vyr {

void RtpDistributer::PutPacket(RtpPacket const& packet)
{
    if (!packet.IsValid())
        return;
    std::array const outputs{&m_Avc, &m_Hevc, &m_Aac, &m_MetaData};
    size_t const type = packet.GetPayloadType();
    if (type >= 1 && type <= outputs.size())
        (*outputs[type - 1])(packet);
}

} // namespace Vyr
