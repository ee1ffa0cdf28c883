/*
 * Receives H.264 over RTP and presents it as a container with one fixed program and one video
 * stream. Datagrams pass from the receiver to PutMediaPayload(), then to the depacketizer, which
 * calls PutAu() with a picture for the listeners. Fragment listeners are kept by PID in a map that
 * m_Mutex guards, as subscriptions may change while pictures arrive.
 */
#include <vyr/net/container/EsIpContainer.h>

#include <qen/Log.h>
#include <vyr/es/avc/AvcAu.h>
#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/foundation/time/RealTimeStc.h>

namespace Vyr {

EsIpContainer::EsIpContainer() : m_ProgramMap(SharedScheduler::Instance().GetSchedule())
{
    Program program;
    program.m_ProgramNumber = INIT_PROGRAM_ID;
    program.m_OutputProgramNumber = INIT_PROGRAM_ID;
    program.m_Streams = {{.m_Pid = INIT_VIDEO_ID, .m_Type = Program::StreamType_e::AvcVideo}};
    // No program table is parsed from the input, so the map is made up here, before the callbacks
    // below are connected.
    m_ProgramMap.Publish({{INIT_PROGRAM_ID, program}});

    m_Receiver.Subscribe({this, &EsIpContainer::PutMediaPayload});
    m_Depacketizer.SubscribeAu({this, &EsIpContainer::PutAu});
}

EsIpContainer::~EsIpContainer()
{
    // The receiver and the depacketizer hold callbacks into this object, so they are stopped and
    // drained while its members still exist.
    Stop();
}

void EsIpContainer::SubscribeProgramMap(ProgramMapListener const& listener)
{
    m_ProgramMap.Subscribe(listener);
}

void EsIpContainer::UnsubscribeProgramMap(ProgramMapListener const& listener)
{
    m_ProgramMap.Unsubscribe(listener);
}

void EsIpContainer::SubscribeFragment(unsigned int, unsigned int pid, FragmentListener listener)
{
    std::lock_guard const lock(m_Mutex);
    auto& converter = m_Converters[pid];
    // operator[] leaves a null pointer for a new PID. Any PID is accepted, but PutAu() feeds only
    // INIT_VIDEO_ID.
    if (!converter)
        converter = std::make_shared<FragmentConverter_t>();
    converter->Subscribe(listener);
}

void EsIpContainer::UnsubscribeFragment(unsigned int, unsigned int pid, FragmentListener listener)
{
    std::lock_guard const lock(m_Mutex);
    auto const found = m_Converters.find(pid);
    if (found == m_Converters.end()) {
        Qen::MyPrintf("EsIpContainer: Unsubscribe from missing delegate");
        return;
    }
    found->second->Unsubscribe(listener);
    // An empty converter is removed so that PutAu() finds none and can skip the copy of the
    // picture.
    if (found->second->IsEmpty())
        m_Converters.erase(found);
}

std::shared_ptr<Stc> EsIpContainer::GetStc(unsigned int, unsigned int)
{
    constexpr size_t HISTORY_SIZE = 10;
    return std::make_shared<RealTimeStc>(HISTORY_SIZE);
}

bool EsIpContainer::SubscribeAu(AuListener const& listener)
{
    m_AuListeners.Subscribe(listener);
    return true;
}

bool EsIpContainer::UnsubscribeAu(AuListener const& listener)
{
    m_AuListeners.Unsubscribe(listener);
    return true;
}

bool EsIpContainer::ConfigureIp(IpPayloadReceive::IpConfig_t const& config)
{
    bool const isConfigured = m_Receiver.ConfigureIp(config);
    if (!isConfigured)
        Qen::MyPrintf("%s()%d: Failed to configure media input.", __func__, __LINE__);
    return isConfigured;
}

void EsIpContainer::Stop()
{
    m_Receiver.Stop();
    // Draining can call PutAu(), which takes m_Mutex in FindVideoConverter(), so it must come
    // before the lock below. It follows the receiver's stop.
    m_Depacketizer.Drain(); // the last picture, which no next one ends
    std::lock_guard const lock(m_Mutex);
    m_Bitrate.Reset();
}

uint64_t EsIpContainer::GetBitrate()
{
    std::lock_guard const lock(m_Mutex);
    return m_Bitrate.CalculateBitrate();
}

void EsIpContainer::PutMediaPayload(ByteSlice datagram, uint64_t)
{
    // The size is read before the datagram is moved from, and counts even if the packet is then
    // rejected.
    m_Bitrate.AddBytes(datagram.size());
    RtpPacket const packet(std::move(datagram));
    if (!packet.IsValid())
        return;
    if (packet.GetPayloadType() == AvcRtpPacketizer::DEFAULT_PAYLOAD_TYPE)
        m_Depacketizer.PutPacket(packet);
    else
        m_PayloadTypeLog.Print("%s() %d: Unknown RTP payload.", __func__, __LINE__);
}

void EsIpContainer::PutAu(AccessUnit const& unit)
{
    auto const converter = FindVideoConverter();
    if (!converter && m_AuListeners.IsEmpty())
        return;
    // Cloned only once somebody listens. The reference cast throws std::bad_cast for a unit that
    // is not an AvcAu.
    AvcAu const picture = dynamic_cast<AvcAu const&>(unit).Clone();
    if (converter)
        (*converter)(Fragment(picture.GetData(), picture.GetPts(), 0));
    m_AuListeners(INIT_PROGRAM_ID, INIT_VIDEO_ID, picture);
}

// Returns a shared pointer so that the caller can run the converter without the lock, even if an
// unsubscription erases the map entry meanwhile.
std::shared_ptr<EsIpContainer::FragmentConverter_t> EsIpContainer::FindVideoConverter()
{
    std::lock_guard const lock(m_Mutex);
    auto const found = m_Converters.find(INIT_VIDEO_ID);
    return found != m_Converters.end() ? found->second : nullptr;
}

} // namespace Vyr
