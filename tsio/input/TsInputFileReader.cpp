#include <vyr/tsio/input/TsInputFileReader.h>

namespace Vyr {
namespace {

constexpr size_t FILE_BUFFER_SIZE = 0x20000;

} // namespace

TsInputFileReader::TsInputFileReader() : m_Thread({this, &TsInputFileReader::ReadFile}, "VYR-TsInFileRd")
{
    m_Thread.Run();
}

TsInputFileReader::TsInputFileReader(std::string const& path, bool loop) : TsInputFileReader()
{
    ConfigureFile({.path = path, .loop = loop});
}

TsInputFileReader::~TsInputFileReader()
{
    m_Run = false;
    m_Thread.Cancel();
}

bool TsInputFileReader::ConfigureFile(FileConfig_t const& config)
{
    auto const lock = Suspend();
    if (config.path != m_Config.path || !m_File.IsValid()) {
        m_File.ConfigureFile(config.path, TsFile::Mode_e::Read, FILE_BUFFER_SIZE);
        m_FileSize = m_File.GetSize();
    }
    m_Config = config;
    m_Start = config.start < m_FileSize ? config.start : 0;
    SetEnd(m_FileSize);
    ResumeIfStarted();
    return m_File.IsValid();
}

void TsInputFileReader::Start()
{
    std::lock_guard const lock(m_Mutex);
    m_Started = true;
    ResumeIfStarted();
}

void TsInputFileReader::Stop()
{
    auto const lock = Suspend();
    m_Started = false;
    m_Position = 0;
}

void TsInputFileReader::SeekBegin(int64_t record)
{
    auto const lock = Suspend();
    m_File.SeekBegin(record);
    ResumeIfStarted();
}

std::unique_lock<std::mutex> TsInputFileReader::Suspend()
{
    std::unique_lock lock(m_Mutex);
    m_Run = false;
    m_BecameIdle.wait(lock, [this] { return m_Idle; });
    return lock;
}

void TsInputFileReader::ResumeIfStarted()
{
    m_Run = m_Started;
    m_Work.NotifyOne();
}

bool TsInputFileReader::ReadFile()
{
    std::unique_lock lock(m_Mutex);
    if (!m_Work.Wait(lock, [this] { return m_Run.load(); }))
        return false;
    m_Idle = false;
    lock.unlock();

    m_Position = m_File.GetOffset();
    if (m_Position < m_Start)
        MoveTo(m_Start);
    while (m_Run)
        PlayRecord();

    lock.lock();
    m_Idle = true;
    m_BecameIdle.notify_all();
    return true;
}

void TsInputFileReader::PlayRecord()
{
    uint64_t const position = m_Position;
    if ((position > m_End && !RecalculateEndOffset()) || !m_File.Read(m_Packet))
        return Wrap();
    SendPacket(m_Packet);
    m_Position.store(position + 1, std::memory_order_release);
}

void TsInputFileReader::Wrap()
{
    bool const isRangeEmpty = m_Position == m_Start;
    MoveTo(m_Start);
    if (!m_Config.loop || isRangeEmpty)
        m_Run = false;
    m_EofListeners();
}

void TsInputFileReader::MoveTo(uint64_t record)
{
    m_File.SeekBegin(static_cast<int64_t>(record));
    m_Position = record;
}

void TsInputFileReader::SetEnd(uint64_t fileSize)
{
    m_End = m_Config.end == 0 ? fileSize : std::min<uint64_t>(m_Config.end, fileSize);
}

/// True when the range now reaches the position.
bool TsInputFileReader::RecalculateEndOffset()
{
    uint64_t const size = m_File.GetSize();
    SetEnd(size);
    if (size > m_FileSize) {
        m_FileSize = size;
        m_FileSizeListeners(size);
    }
    return m_Position <= m_End;
}

} // namespace Vyr
