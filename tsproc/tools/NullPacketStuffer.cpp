/*
 * Fills a stream up to the output bitrate with null packets, counted in windows of BURST_PERIOD.
 * Configure derives the packets and nulls per window, Stuff adds the nulls due at a given time,
 * and Forward passes a packet on and counts it in the same window.
 */
#include <vyr/tsproc/tools/NullPacketStuffer.h>

#include "tsproc/tools/Packets.h"

#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {
namespace {

constexpr uint64_t LONGEST_PAUSE_US = 1'000'000;

} // namespace

NullPacketStuffer::NullPacketStuffer() : m_NullPacket(MakeNullPacket()) {}

void NullPacketStuffer::Configure(Config_t const& config)
{
    m_PacketsPerWindow = MicrosecondsToPackets(BURST_PERIOD, config.m_OutputBitrate);
    m_NullsPerWindow = m_PacketsPerWindow -
                       MicrosecondsToPackets(BURST_PERIOD, std::min(config.m_InputBitrate, config.m_OutputBitrate));
    m_WindowEnd = 0;
}

void NullPacketStuffer::Stuff(uint64_t time, uint64_t fillLimit)
{
    m_NullsInCall = 0;
    // After a long gap or a jump in time the window starts afresh, with no nulls for the time
    // missed.
    if (m_WindowEnd == 0 || Math::AbsDiff(time, m_WindowEnd) > LONGEST_PAUSE_US) {
        BeginWindow(time + BURST_PERIOD);
    } else if (time > m_WindowEnd) {
        while (m_PacketsInWindow < m_PacketsPerWindow && m_NullsInCall < fillLimit)
            SendNull();
        BeginWindow(m_WindowEnd + BURST_PERIOD);
    } else if (m_NullsPerWindow != 0) {
        SpreadNulls();
    }
}

void NullPacketStuffer::Forward(TsPacket const& packet, uint64_t time)
{
    ++m_PacketsInWindow;
    m_LastTime = time;
    Publish(packet, time);
}

void NullPacketStuffer::BeginWindow(uint64_t end)
{
    m_WindowEnd = end;
    m_PacketsInWindow = m_NullsInWindow = 0;
}

void NullPacketStuffer::SpreadNulls()
{
    // Keeps the nulls in proportion to the packets: with 2 nulls in a window of 10, one is due by
    // packet 5.
    while (m_NullsInWindow < Math::Scale(m_NullsPerWindow, m_PacketsInWindow, m_PacketsPerWindow)) {
        SendNull();
        if (m_PacketsInWindow >= m_PacketsPerWindow)
            break;
    }
}

void NullPacketStuffer::SendNull()
{
    ++m_PacketsInWindow;
    ++m_NullsInWindow;
    ++m_NullsInCall;
    Publish(m_NullPacket, m_LastTime);
}

} // namespace Vyr
