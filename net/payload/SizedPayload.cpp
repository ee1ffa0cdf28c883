#include <vyr/net/payload/SizedPayload.h>

#include <qen/Log.h>

namespace Vyr {

void SizedRtpPacketizer::SendSizedUnit(PayloadHeader_t const& header, ByteView data, Pcr const& pts, size_t maxSize)
{
    Extension_t const extension = BeginFrame(pts, header.size);
    if (data.size() > maxSize) {
        Qen::MyPrintf("RtpPacketizer: A unit of %zu bytes is too large.", data.size());
        data = {};
    }
    SendUnit(header, data, pts, extension, true);
}

bool SizedRtpDepacketizer::Gather(ByteView data, size_t unitSize, uint32_t rtpTimestamp, bool marker)
{
    bool const hasLostEnd = m_Gathered != 0 && rtpTimestamp != m_RtpTimestamp;
    if (hasLostEnd)
        m_Gathered = 0;
    m_RtpTimestamp = rtpTimestamp;

    if (m_Gathered + data.size() <= m_Buffer.size())
        std::ranges::copy(data, m_Buffer.data() + m_Gathered);
    m_Gathered += data.size();
    if (!marker)
        return !hasLostEnd;

    if (std::exchange(m_Gathered, 0) != unitSize)
        return false;
    SendAu(AccessUnit(m_Buffer.Sub(0, unitSize).Clone(), Pcr(rtpTimestamp, 0), Pcr()));
    return !hasLostEnd;
}

} // namespace Vyr
