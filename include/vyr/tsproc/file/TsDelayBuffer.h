#pragma once

#include <qen/Thread.h>
#include <vyr/Export.h>
#include <vyr/tsproc/file/TsFile.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace Vyr {

/// Records a stream for time shift, as a rolling series of files of about a minute.
///
/// A file is named by the wall-clock time of its creation (TimeToString) and holds 192-byte records, each stamped with
/// the microseconds since the file's start. The thread "VYR-TsDelayBufClUp" deletes what has grown too old, recordings
/// of earlier runs included; files with other names are left alone. Thread-safe.
class VYR_API TsDelayBuffer {
public:
    static constexpr uint64_t FILE_DURATION = 60'000'000; ///< microseconds
    static constexpr size_t FILE_BUFFER_SIZE = 131'072;

    /// What is recorded, in wall-clock seconds.
    struct Status_t {
        uint64_t earliest = 0;
        uint64_t latest = 0;
    };

    /// The directory must exist, and is given without a trailing slash.
    explicit TsDelayBuffer(std::string const& directory);

    /// How much to keep at least.
    void SetDuration(uint32_t seconds);
    /// The time is in microseconds, on the clock of GetCurrentTime.
    void PutTsPacket(TsPacket const& packet, uint64_t time);

    Status_t GetStatus() const;
    std::vector<std::string> GetFileList() const;
    std::string GetWriteFileName() const;
    std::string GetFilePath(std::string const& name) const { return m_Directory + '/' + name; }

    /// Writes the packets recorded from the start of one wall-clock second up to the start of another, both instants
    /// included, as a file of 188-byte packets: the end second itself contributes only what was recorded at its start.
    /// Recording goes on meanwhile. Fails when the range lies between two recordings or needs one that cannot be read;
    /// the file then holds what was copied so far.
    bool ExtractFile(std::string const& path, int64_t const& start, int64_t const& end);
    /// The wall-clock second that the extraction has reached.
    uint64_t GetExtractProgress() const;

private:
    void PopulateFileList();
    void OpenWriteFile(uint64_t fileStart);
    bool CleanUpThread();
    void CleanFileList();
    bool CopyRange(TsFile& output, uint64_t start, uint64_t end);
    bool BufferFileToTsFile(TsFile& input, TsFile& output, uint64_t fileTime, uint64_t end);
    void SetExtractFileName(std::string const& name);

    std::string const m_Directory;
    std::mutex m_ExtractMutex; ///< one extraction at a time; taken before m_Mutex
    std::atomic<uint64_t> m_ExtractPosition{0};

    mutable std::mutex m_Mutex; ///< guards all below
    uint64_t m_Duration = 0;
    TsFile m_WriteFile;
    uint64_t m_FileStart = 0;
    uint64_t m_LastOffset = 0;
    std::string m_WriteFileName;
    std::string m_ExtractFileName;
    std::vector<std::string> m_FileList;

    Qen::CThread m_CleanUpThread;
};

} // namespace Vyr
