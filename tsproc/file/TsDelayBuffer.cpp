/*
 * Records a transport stream into a directory of files named by wall-clock time, each packet
 * followed by its offset in microseconds from the start of its file. PutTsPacket starts new files
 * as needed, a thread deletes those that have outlived the set duration, and ExtractFile copies a
 * span of seconds into a plain stream file. They meet in m_FileList, which m_Mutex guards along
 * with the names of the files being written and extracted, as neither may be deleted. Extraction
 * takes m_ExtractMutex first and m_Mutex only briefly, so that recording goes on meanwhile.
 */
#include <vyr/tsproc/file/TsDelayBuffer.h>

#include <qen/Log.h>
#include <vyr/foundation/time/WallClock.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace Vyr {
namespace {

constexpr uint64_t SECOND = 1'000'000;
constexpr uint32_t CLEAN_UP_INTERVAL_MS = 61'000;
constexpr size_t NAME_LENGTH = 17;

bool IsRecordingName(std::string const& name)
{
    return name.size() == NAME_LENGTH && name.find_first_not_of("0123456789") == std::string::npos;
}

/// False too for a recording whose end cannot be read.
bool EndsBefore(TsFile& recording, uint64_t offset)
{
    // This moves the read position, so the caller has to seek again before it copies.
    TsPacket last{ByteSlice(TsFile::TIMESTAMPED_RECORD_SIZE)};
    recording.SeekBegin(int64_t(recording.GetSize()) - 1);
    return recording.Read(last) && last.GetTimestamp() < offset;
}

} // namespace

TsDelayBuffer::TsDelayBuffer(std::string const& directory)
    : m_Directory(directory),
      m_CleanUpThread({this, &TsDelayBuffer::CleanUpThread}, "VYR-TsDelayBufClUp", Qen::CThread::GetNormalPriority())
{
    // Fills the list without a lock, and so has to finish before the thread runs.
    PopulateFileList();
    m_CleanUpThread.Run();
}

void TsDelayBuffer::PopulateFileList()
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(m_Directory, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (std::string name = entry->path().filename(); IsRecordingName(name) && entry->is_regular_file(ignored))
            m_FileList.push_back(std::move(name));
    }
    if (error)
        Qen::MyPrintf("%s()%d: Error opening directory: %s", __func__, __LINE__, error.message().c_str());
    // A directory is listed in no particular order, but the front must be the oldest. Names of
    // equal length sort as their numbers do.
    std::sort(m_FileList.begin(), m_FileList.end());
}

void TsDelayBuffer::SetDuration(uint32_t seconds)
{
    std::lock_guard const lock(m_Mutex);
    m_Duration = seconds * SECOND;
}

void TsDelayBuffer::PutTsPacket(TsPacket const& packet, uint64_t time)
{
    std::lock_guard const lock(m_Mutex);
    // The previous packet's time, on the caller's clock rather than that of the file names.
    uint64_t const lastTime = m_FileStart + m_LastOffset;
    if (time < lastTime) {
        Qen::MyPrintf("TsDelayBuffer Timestamp reversed");
        OpenWriteFile(time);
    } else if (m_LastOffset > FILE_DURATION && time != lastTime && time - lastTime <= UINT32_MAX) {
        // The new file starts at the previous packet's time: after one at 5'000'000, a packet at
        // 5'000'400 gets offset 400. Packets of equal time stay in one file.
        OpenWriteFile(lastTime); // so that a player can join the two files without a gap
    } else if (m_WriteFileName.empty() || time - m_FileStart > UINT32_MAX) {
        OpenWriteFile(time);
    }
    // Computed only now, as OpenWriteFile may have changed m_FileStart.
    m_LastOffset = time - m_FileStart;
    m_WriteFile.WriteTs(packet, uint32_t(m_LastOffset));
}

// The caller holds m_Mutex. The name comes from the wall clock, while fileStart is only the base
// for the offsets.
void TsDelayBuffer::OpenWriteFile(uint64_t fileStart)
{
    m_FileStart = fileStart;
    uint64_t time = GetCurrentTime();
    do // never empty a recording because the clock has stood still or gone back
        m_WriteFileName = TimeToString(time++);
    while (std::find(m_FileList.begin(), m_FileList.end(), m_WriteFileName) != m_FileList.end());
    m_FileList.push_back(m_WriteFileName);
    m_WriteFile.ConfigureFile(GetFilePath(m_WriteFileName), TsFile::Mode_e::Write, FILE_BUFFER_SIZE);
}

TsDelayBuffer::Status_t TsDelayBuffer::GetStatus() const
{
    std::lock_guard const lock(m_Mutex);
    if (m_FileList.empty())
        return {};
    // Only for the file being written is the length known; a newest file left from an earlier run
    // counts by its name alone.
    uint64_t const written = m_FileList.back() == m_WriteFileName ? m_LastOffset : 0;
    return {StringToTime(m_FileList.front()) / SECOND, (StringToTime(m_FileList.back()) + written) / SECOND};
}

std::vector<std::string> TsDelayBuffer::GetFileList() const
{
    std::lock_guard const lock(m_Mutex);
    return m_FileList;
}

std::string TsDelayBuffer::GetWriteFileName() const
{
    std::lock_guard const lock(m_Mutex);
    return m_WriteFileName;
}

bool TsDelayBuffer::CleanUpThread()
{
    if (!Qen::CThread::Sleep(CLEAN_UP_INTERVAL_MS))
        return false;
    CleanFileList();
    return true;
}

void TsDelayBuffer::CleanFileList()
{
    std::unique_lock lock(m_Mutex);
    if (m_FileList.empty())
        return;
    uint64_t const newest = StringToTime(m_FileList.back());
    // Keeps the unsigned subtraction below from wrapping round.
    if (newest < m_Duration + FILE_DURATION)
        return;
    // A name tells when a file begins, and its last records may be up to about FILE_DURATION
    // younger, hence the extra margin.
    uint64_t const cutoff = newest - m_Duration - FILE_DURATION;

    while (!m_FileList.empty()) {
        std::string const name = m_FileList.front();
        uint64_t const time = StringToTime(name);
        bool const isWanted = time >= cutoff && time <= newest; // later ones date from before a step of the clock
        // Only the front is ever deleted, so a file that has to stay also keeps those behind it
        // until a later pass.
        if (isWanted || name == m_WriteFileName || name == m_ExtractFileName)
            return;
        // Recording need not wait for the disk. The name stays listed meanwhile, so OpenWriteFile
        // cannot pick it for a new file that would then be removed.
        lock.unlock();
        std::remove(GetFilePath(name).c_str());
        lock.lock();
        // Still the same entry, since others only append to the list while the lock is free.
        m_FileList.erase(m_FileList.begin());
    }
}

bool TsDelayBuffer::ExtractFile(std::string const& path, int64_t const& start, int64_t const& end)
{
    // One extraction at a time, as there is a single protected name and a single position.
    std::lock_guard const extracting(m_ExtractMutex);
    Status_t const status = GetStatus();
    if (start < int64_t(status.earliest) || start > end || end > int64_t(status.latest))
        return false;
    // The copy reads the recording through a file object of its own, which cannot see what is
    // still buffered here.
    if (std::lock_guard const lock(m_Mutex); !m_WriteFile.Flush())
        return false;

    m_ExtractPosition = 0;
    std::remove(path.c_str());
    TsFile output(path, TsFile::Mode_e::Write, FILE_BUFFER_SIZE);
    bool const copied = output.IsValid() && CopyRange(output, uint64_t(start) * SECOND, uint64_t(end) * SECOND);
    // Done on failure too, or the file last read would stay protected from the clean-up.
    SetExtractFileName({});
    return copied && output.Flush();
}

bool TsDelayBuffer::CopyRange(TsFile& output, uint64_t start, uint64_t end)
{
    std::vector<std::string> const names = GetFileList();
    bool reachedStart = false;
    for (size_t i = 0; i < names.size(); ++i) {
        uint64_t const fileTime = StringToTime(names[i]);
        // With a first file at 10.4 s, GetStatus reports 10 as the earliest second; extracting 10
        // to 10 finds nothing but succeeds.
        if (fileTime > end)
            return reachedStart || i == 0; // the earliest second begins before the first file
        // With files at 100, 160 and 220 s and a start of 170, the first is skipped because the
        // second also begins before the start.
        if (i + 1 < names.size() && StringToTime(names[i + 1]) < start)
            continue;

        // Named before it is opened, so that the clean-up leaves it alone while it is read.
        SetExtractFileName(names[i]);
        TsFile input;
        if (!input.ConfigureFile(GetFilePath(names[i]), TsFile::Mode_e::Read, FILE_BUFFER_SIZE,
                                 TsFile::TIMESTAMPED_RECORD_SIZE))
            return false;
        if (start > fileTime) {
            // The start may fall in a pause between two recordings; the copy then begins with the
            // next file.
            if (EndsBefore(input, start - fileTime))
                continue;
            if (auto offset = uint32_t(std::min<uint64_t>(start - fileTime, UINT32_MAX)); !input.SeekToTs(offset))
                return false;
        }
        reachedStart = true;
        if (!BufferFileToTsFile(input, output, fileTime, end))
            return false;
    }
    return reachedStart;
}

bool TsDelayBuffer::BufferFileToTsFile(TsFile& input, TsFile& output, uint64_t fileTime, uint64_t end)
{
    TsPacket record{ByteSlice(TsFile::TIMESTAMPED_RECORD_SIZE)};
    // Shares the record's buffer without its timestamp, so each Read below also renews what is
    // written out.
    TsPacket const packet(record.GetData().Sub(0, TsPacket::SIZE));
    while (input.Read(record)) {
        uint64_t const time = fileTime + record.GetTimestamp();
        m_ExtractPosition.store(time, std::memory_order_relaxed);
        if (time > end)
            break;
        if (!output.Write(packet))
            return false;
    }
    return true;
}

void TsDelayBuffer::SetExtractFileName(std::string const& name)
{
    std::lock_guard const lock(m_Mutex);
    m_ExtractFileName = name;
}

uint64_t TsDelayBuffer::GetExtractProgress() const
{
    // A position in wall-clock seconds, to be compared with the start and end asked for; it is 0
    // until the first record is read.
    return m_ExtractPosition / SECOND;
}

} // namespace Vyr
