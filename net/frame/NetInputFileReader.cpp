#include <vyr/net/frame/NetInputFileReader.h>

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>

namespace Vyr {
namespace {

constexpr size_t POOL_FRAMES = 1000;

} // namespace

NetInputFileReader::NetInputFileReader()
    : m_File(CreatePluginProduct<NetFile>("pcap")),
      m_Pool(POOL_FRAMES, MAX_ETH_FRAME_SIZE),
      m_Thread({this, &NetInputFileReader::PlayNextFrame}, "VYR-NetInputFlRd")
{}

NetInputFileReader::NetInputFileReader(std::string const& path) : NetInputFileReader()
{
    ConfigureFile(path, 0);
}

NetInputFileReader::~NetInputFileReader()
{
    m_Thread.Cancel();
}

void NetInputFileReader::ConfigureFile(std::string const& path, uint64_t time)
{
    bool const wasRunning = m_IsRunning;
    Stop();
    if (std::lock_guard const lock(m_FileMutex); !m_File || !m_File->Open(path, true, time)) {
        Qen::MyPrintf("NetInputFileReader: Failed to open file");
        return;
    }
    if (wasRunning)
        Start();
}

void NetInputFileReader::Start()
{
    if (!m_File)
        return;
    if (!m_IsRunning) {
        ResetCounters();
        m_NothingSinceRewind = false;
        m_IsRunning = true;
    }
    m_Thread.Run();
}

void NetInputFileReader::Stop()
{
    do {
        m_IsRunning = false;
        m_Thread.PauseAndWait();
    } while (m_IsRunning); // the subscriber just awaited has started the reader again
    m_Position = 0;
}

void NetInputFileReader::SeekBegin(uint64_t time)
{
    bool const wasRunning = m_IsRunning;
    if (wasRunning)
        Stop();
    Seek(time);
    if (wasRunning)
        Start();
}

unsigned int NetInputFileReader::GetParseProgress() const
{
    return m_File ? m_File->GetParseProgress() : 0;
}

void NetInputFileReader::StopParsingFile()
{
    if (m_File)
        m_File->StopParsing();
}

uint64_t NetInputFileReader::GetDuration() const
{
    return m_File ? m_File->GetDuration() : 0;
}

void NetInputFileReader::ResetCounters()
{
    m_FrameCount = 0;
    m_ByteCount = 0;
}

bool NetInputFileReader::PlayNextFrame()
{
    if (!m_IsRunning)
        return false;
    if (m_Pool.GetFreeCount() == 0) // waiting inside the pool would hold up Stop
        return Qen::CThread::Sleep(1);

    EthFrame frame(m_Pool.GetBuffer(), 0);
    uint64_t const endTime = m_EndTime;
    if (!Read(frame) || (endTime != 0 && endTime < m_Position)) {
        EndPass();
    } else if (m_Position < m_StartTime) {
        Seek(m_StartTime);
    } else {
        m_NothingSinceRewind = false;
        ++m_FrameCount;
        m_ByteCount += frame.GetData().size();
        SendFrame(frame);
    }
    return true;
}

bool NetInputFileReader::Read(EthFrame& frame)
{
    std::lock_guard const lock(m_FileMutex);
    if (!m_File->ReadFrame(frame))
        return false;
    m_Position = m_File->GetFrameTime();
    return true;
}

void NetInputFileReader::Seek(uint64_t time)
{
    std::lock_guard const lock(m_FileMutex);
    if (m_File)
        m_File->Seek(time);
}

void NetInputFileReader::EndPass()
{
    bool const playsAgain = m_Loop && !m_NothingSinceRewind.exchange(true);
    if (playsAgain)
        Seek(m_StartTime);
    else
        m_IsRunning = false;
    m_EofListeners();
    if (!playsAgain)
        ResetCounters();
}

} // namespace Vyr
