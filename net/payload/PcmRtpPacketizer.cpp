#include <vyr/net/payload/PcmRtpPacketizer.h>

namespace Vyr {

PcmRtpPacketizer::PcmRtpPacketizer()
    : RtpPacketizer(99), m_Thread({this, &PcmRtpPacketizer::ProcessPacket}, "VYR-PcmRtpPacketizer")
{
    Start();
}

PcmRtpPacketizer::~PcmRtpPacketizer()
{
    m_Thread.Cancel();
}

void PcmRtpPacketizer::PutAudioInfo(AudioCodecInfo_t const& info)
{
    uint64_t const samples = info.sampleRate * PACKET_TIME_US / 1'000'000;
    size_t const bytes = info.GetChannelCount() * samples * info.GetBitsPerSample() / 8;

    std::lock_guard const lock(m_Mutex);
    if (samples != m_SamplesPerPacket || bytes != m_BytesPerPacket)
        m_Remainder.clear();
    m_SamplesPerPacket = samples;
    m_BytesPerPacket = bytes;
}

void PcmRtpPacketizer::PutData(ByteSlice const& data, Pcr const&)
{
    std::lock_guard const lock(m_Mutex);
    if (m_BytesPerPacket == 0)
        return;
    if (m_PacketQueue.empty()) // time in which there was nothing to send is not made up for
        m_NextSendTime = std::max(m_NextSendTime, Qen::Time::GetTicks1M());

    ByteView rest = data;
    while (m_Remainder.size() + rest.size() >= m_BytesPerPacket) {
        m_RtpTimestamp += m_SamplesPerPacket;
        RtpPacket packet = MakePacket(m_BytesPerPacket, Pcr(m_RtpTimestamp, 0), {}, false);
        size_t const count = m_BytesPerPacket - m_Remainder.size();
        std::copy_n(rest.data(), count, std::ranges::copy(m_Remainder, packet.GetPaddedPayload().data()).out);
        m_PacketQueue.push_back(std::move(packet));
        if (!m_IsRunning && m_PacketQueue.size() > MAX_STOPPED_BACKLOG)
            m_PacketQueue.pop_front();
        m_Remainder.clear();
        rest = rest.subspan(count);
    }
    m_Remainder.insert(m_Remainder.end(), rest.begin(), rest.end());
    m_Changed.NotifyOne();
}

void PcmRtpPacketizer::ProcessAu(AccessUnit const& unit)
{
    if (m_IsRunning)
        PutData(unit.GetData(), unit.GetPts());
}

void PcmRtpPacketizer::Start()
{
    if (std::lock_guard const lock(m_Mutex); !m_IsRunning.exchange(true))
        m_NextSendTime = Qen::Time::GetTicks1M();
    m_Thread.Run();
}

void PcmRtpPacketizer::Stop()
{
    {
        std::lock_guard const lock(m_Mutex);
        m_IsRunning = false;
    }
    m_Changed.NotifyOne();
    m_Thread.PauseAndWait();
}

void PcmRtpPacketizer::NanoSleep(unsigned int microseconds)
{
    Qen::CThread::SleepUntil(Qen::Time::GetTicks1M() + microseconds);
}

bool PcmRtpPacketizer::ProcessPacket()
{
    std::unique_lock lock(m_Mutex);
    if (!m_Changed.Wait(lock, [this] { return !m_IsRunning || !m_PacketQueue.empty(); }))
        return false;
    bool const isEarly = m_Changed.WaitUntil(
        lock, m_NextSendTime, [this] { return !m_IsRunning || m_PacketQueue.size() >= MAX_PACED_BACKLOG; });
    if (!m_IsRunning || Qen::CThread::IsCancelled())
        return false;

    // Deadlines are absolute, so that waking late does not slow the stream down.
    m_NextSendTime = (isEarly ? Qen::Time::GetTicks1M() : m_NextSendTime) + PACKET_TIME_US;
    RtpPacket const packet = std::move(m_PacketQueue.front());
    m_PacketQueue.pop_front();
    lock.unlock();
    Publish(packet);
    return true;
}

} // namespace Vyr
