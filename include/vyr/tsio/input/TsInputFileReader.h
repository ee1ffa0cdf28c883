#pragma once

#include <qen/Condition.h>
#include <vyr/tsio/input/TsInput.h>
#include <vyr/tsproc/file/TsFile.h>

namespace Vyr {

/// Plays a range of a transport-stream file, which may still be growing, as fast as the subscribers take it.
///
/// The operations are for one thread at a time; the getters are for any. All subscribers run on "VYR-TsInFileRd" and
/// call nothing here but the getters. The next packet overwrites the one they were given.
class VYR_API TsInputFileReader : public TsInput {
public:
    /// Positions count records from 0.
    struct FileConfig_t {
        std::string path;
        uint32_t start = 0; ///< Taken as 0 unless it lies in the file.
        uint32_t end = 0;   ///< The last record to play; 0 for all there are.
        bool loop = false;  ///< A range without records is played only once.
    };

    using EofListener = Qen::CFunctor<void()>;
    using FileSizeListener = Qen::CFunctor<void(uint64_t)>;

    TsInputFileReader();
    TsInputFileReader(std::string const& path, bool loop);
    ~TsInputFileReader() override;

    /// A file that is open already keeps its position. A reader that was started reads on.
    bool ConfigureFile(FileConfig_t const& config);

    /// Goes on where the reader stopped or, after the end of the range, at its start.
    void Start() override;
    /// Waits for a subscriber that is running.
    void Stop() override;
    /// A reader that was started reads on from there.
    void SeekBegin(int64_t record);

    /// In records, as last measured.
    uint64_t GetFileSize() const { return m_FileSize; }
    /// The next record to be read; 0 after Stop.
    uint64_t GetOffset() const { return m_Position; }

    /// Called at the end of each pass through the range.
    void SubscribeEof(EofListener const& listener) { m_EofListeners.Subscribe(listener); }
    void UnsubscribeEof(EofListener const& listener) { m_EofListeners.Unsubscribe(listener); }
    /// Called when the reader finds that the file has grown.
    void SubscribeFileSize(FileSizeListener const& listener) { m_FileSizeListeners.Subscribe(listener); }
    void UnsubscribeFileSize(FileSizeListener const& listener) { m_FileSizeListeners.Unsubscribe(listener); }

private:
    /// Returns with the reader idle, and kept so by the lock.
    std::unique_lock<std::mutex> Suspend();
    void ResumeIfStarted();

    bool ReadFile();
    void PlayRecord();
    void Wrap();
    void MoveTo(uint64_t record);
    void SetEnd(uint64_t fileSize);
    bool RecalculateEndOffset();

    // The reader's while it reads, otherwise under the lock.
    FileConfig_t m_Config;
    uint64_t m_Start = 0;
    uint64_t m_End = 0;
    TsFile m_File;
    TsPacket m_Packet;

    std::atomic<uint64_t> m_FileSize = 0;
    std::atomic<uint64_t> m_Position = 0;
    Qen::CDelegate<void()> m_EofListeners;
    Qen::CDelegate<void(uint64_t)> m_FileSizeListeners;

    std::mutex m_Mutex;
    bool m_Started = false;
    bool m_Idle = true;
    std::atomic<bool> m_Run = false;
    std::condition_variable m_BecameIdle;
    Qen::CCondition m_Work;
    Qen::CThread m_Thread;
};

} // namespace Vyr
