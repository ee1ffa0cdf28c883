#include <vyr/tsio/input/TsExtractor.h>

#include <qen/Log.h>

namespace Vyr {

void TsExtractor::SetBufferType(TsSmoother::BufferType_e type)
{
    m_BufferType = type;
    m_SmootherOutdated = true;
}

void TsExtractor::SetDelay(uint64_t delay)
{
    m_Delay = delay;
    m_SmootherOutdated = true;
}

void TsExtractor::PutBuffer(ByteSlice payload, uint64_t arrival)
{
    if (size_t const surplus = payload.size() % TsPacket::SIZE; surplus != 0) {
        m_SizeLog.Print("%s(): Size wrong for TS packet %zu. Purging sync byte %02x.", __func__, surplus, payload[0]);
        return;
    }
    auto const count = static_cast<uint32_t>(payload.size() / TsPacket::SIZE);
    if (std::exchange(m_Status.packetsPerDatagram, count) != count)
        m_StatusListeners(m_Status);
    UpdateSmoother();

    ArrivalTsPacket packet(ByteSlice(), arrival);
    for (size_t offset = 0; offset < payload.size(); offset += TsPacket::SIZE) {
        if (payload[offset] != TsPacket::SYNC_BYTE && !m_IgnoreSyncByte)
            continue;
        packet.GetData().AssignSub(payload, offset, TsPacket::SIZE);
        if (m_Smoother)
            m_Smoother->PutPacket(packet);
        else
            Publish(packet);
    }
}

void TsExtractor::UpdateSmoother()
{
    if (!m_UseSmoothing) {
        m_Smoother.reset();
        return;
    }
    if (!m_Smoother) {
        m_Smoother = std::make_unique<TsSmoother>();
        m_Smoother->Subscribe({this, &TsExtractor::ReceivePacket});
        m_Smoother->Start();
        m_SmootherOutdated = true;
    }
    if (m_SmootherOutdated.exchange(false)) {
        m_Smoother->SetDelay(m_Delay);
        m_Smoother->SetBufferType(m_BufferType);
    }
}

} // namespace Vyr
