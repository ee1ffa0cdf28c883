#include <vyr/tsproc/file/TsDelayBufferReader.h>

#include <qen/Log.h>
#include <vyr/foundation/time/WallClock.h>

#include <algorithm>
#include <cstdio>

namespace Vyr {
namespace {

constexpr uint64_t SECOND = 1'000'000;
/// How long before it is due a packet is released.
constexpr uint64_t LEAD = SECOND;
/// How far a file's name may lie from the last packet of the file that it continues.
constexpr uint64_t JOIN_TOLERANCE = SECOND;
constexpr uint64_t LONGEST_WAIT = 60 * SECOND;
constexpr uint32_t RETRY_MS = 500;
constexpr uint64_t POLL_PERIOD = SECOND / 10;

} // namespace

TsDelayBufferReader::TsDelayBufferReader(TsDelayBuffer const& recorder)
    : m_Recorder(recorder), m_Thread({this, &TsDelayBufferReader::ReadThread}, "VYR-TsDelayBuf")
{
    m_Thread.Run();
}

void TsDelayBufferReader::SetDelay(uint32_t seconds)
{
    std::lock_guard const lock(m_Mutex);
    m_Delay = seconds * SECOND;
    m_DelayChanged.NotifyOne();
}

uint64_t TsDelayBufferReader::GetStatus() const
{
    std::lock_guard const lock(m_Mutex);
    return m_FileName.empty() ? 0 : (StringToTime(m_FileName) + m_LastStamp - LEAD) / SECOND;
}

bool TsDelayBufferReader::ReadThread()
{
    if (!PrepareReadFile())
        return Qen::CThread::Sleep(RETRY_MS);
    PlayReadFile();
    std::lock_guard const lock(m_Mutex);
    CloseReadFile();
    return true;
}

bool TsDelayBufferReader::PrepareReadFile()
{
    std::unique_lock lock(m_Mutex);
    if (m_Delay == 0)
        m_DelayInUse = 0;
    if (!m_DelayChanged.Wait(lock, [this] { return m_Delay != 0; }))
        return false;
    if (m_Delay != m_DelayInUse) {
        m_DelayInUse = m_Delay;
        m_PreviousFileName.clear();
    }
    return OpenReadFile();
}

std::string TsDelayBufferReader::FindNextReadFile(uint64_t target) const
{
    // In this order, so that a file begun between the two calls is not taken for a finished one.
    std::vector<std::string> const names = m_Recorder.GetFileList();
    std::string const writeFileName = m_Recorder.GetWriteFileName();

    std::string found;
    for (std::string const& name : names) {
        if (name == m_PreviousFileName)
            found.clear(); // never back to an older one: two short files would take turns for ever
        if (name == writeFileName || name == m_PreviousFileName)
            continue;
        uint64_t const time = StringToTime(name);
        if (time + TsDelayBuffer::FILE_DURATION >= target && time <= target + JOIN_TOLERANCE)
            found = name;
        else if (!found.empty())
            break;
    }
    return found;
}

bool TsDelayBufferReader::OpenReadFile()
{
    uint64_t const lastStamp = m_LastStamp.exchange(0);
    bool const isFresh = lastStamp == 0;
    uint64_t const target =
        isFresh ? GetCurrentTime() - m_DelayInUse + LEAD : StringToTime(m_PreviousFileName) + lastStamp;
    uint64_t const targetDue = isFresh ? Qen::Time::GetTicks1M() + LEAD : m_Epoch + lastStamp;

    m_FileName = FindNextReadFile(target);
    if (m_FileName.empty())
        return false;
    std::string const path = m_Recorder.GetFilePath(m_FileName);
    if (!OpenRecording(path)) {
        CloseReadFile();
        return false;
    }

    // A file that continues the last one begins where that ended, due when its last packet was. Any other is placed by
    // its name: each record is due as long after targetDue as it was recorded after the target, also when the file
    // begins after the target, and also when the first record found lies after it.
    uint64_t const fileTime = StringToTime(m_FileName);
    m_Epoch = targetDue;
    if (isFresh || fileTime + JOIN_TOLERANCE < target) {
        auto offset = uint32_t(std::max(target, fileTime) - fileTime);
        Qen::MyPrintf("need to seek: %u", offset);
        if (!m_File.SeekToTs(offset)) {
            Qen::MyPrintf("Failed to seek in file: %s", path.c_str());
            CloseReadFile();
            return false;
        }
        m_LastStamp = offset;
        m_Epoch = targetDue + fileTime - target;
    }
    return true;
}

bool TsDelayBufferReader::OpenRecording(std::string const& path)
{
    if (m_File.ConfigureFile(path, TsFile::Mode_e::Read, TsDelayBuffer::FILE_BUFFER_SIZE,
                             TsFile::TIMESTAMPED_RECORD_SIZE))
        return true;
    if (m_File.IsOpen()) {
        Qen::MyPrintf("Invalid file. Deleting: %s", path.c_str());
        std::remove(path.c_str());
    } else { // perhaps only for want of a descriptor
        Qen::MyPrintf("Failed to open file: %s", path.c_str());
    }
    return false;
}

void TsDelayBufferReader::CloseReadFile()
{
    m_File.ClearFile();
    m_PreviousFileName = std::exchange(m_FileName, {});
}

void TsDelayBufferReader::PlayReadFile()
{
    TsPacket record{ByteSlice()};
    while (!IsInterrupted()) {
        if (!record.GetData().IsSoleOwner())
            record.SetData(ByteSlice(TsFile::TIMESTAMPED_RECORD_SIZE));
        if (!m_File.Read(record))
            return;

        m_LastStamp.store(record.GetTimestamp(), std::memory_order_relaxed);
        uint64_t due = m_Epoch + record.GetTimestamp();
        if (due < m_LastDue)
            due = m_LastDue + 1;
        if (AwaitRelease(due)) {
            Publish(TsPacket(record.GetData().Sub(0, TsPacket::SIZE)), due);
            m_LastDue = due;
        }
    }
}

bool TsDelayBufferReader::AwaitRelease(uint64_t due)
{
    uint64_t now = Qen::Time::GetTicks1M();
    if (due > now + LONGEST_WAIT) {
        Qen::MyPrintf("Drop packet: Too far in future. %lu us from now. %zu  %u ", due - now, m_File.GetOffset(),
                      unsigned(m_LastStamp));
        return false;
    }
    for (; due > now + LEAD; now = Qen::Time::GetTicks1M())
        if (!Qen::CThread::SleepUntil(now + POLL_PERIOD) || IsInterrupted())
            return false;
    return true;
}

} // namespace Vyr
