#pragma once

#include <qen/Condition.h>
#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/tsproc/file/TsDelayBuffer.h>

namespace Vyr {

/// Plays what a TsDelayBuffer records, some time later. The file still being written is never played, so the delay
/// must exceed about 61 s.
///
/// Subscribers run on the thread "VYR-TsDelayBuf" and may keep the packet. They get it up to a second early, with the
/// Qen::Time::GetTicks1M value at which it is due, and do the fine pacing themselves. Thread-safe.
class VYR_API TsDelayBufferReader : public Qen::CPublisher<void(TsPacket const&, uint64_t)> {
public:
    /// The recorder must outlive the reader.
    explicit TsDelayBufferReader(TsDelayBuffer const& recorder);

    /// Nothing plays while the delay is 0.
    void SetDelay(uint32_t seconds);
    /// The recorded wall-clock second being played, or 0.
    uint64_t GetStatus() const;

private:
    bool ReadThread();
    bool PrepareReadFile();
    std::string FindNextReadFile(uint64_t target) const;
    bool OpenReadFile();
    bool OpenRecording(std::string const& path);
    void CloseReadFile();
    void PlayReadFile();
    bool AwaitRelease(uint64_t due);
    bool IsInterrupted() const { return m_Delay != m_DelayInUse || Qen::CThread::IsCancelled(); }

    TsDelayBuffer const& m_Recorder;

    mutable std::mutex m_Mutex; ///< for changes of the next three; taken before the recorder's
    std::atomic<uint64_t> m_Delay{0};
    std::string m_FileName;
    Qen::CCondition m_DelayChanged;
    std::atomic<uint64_t> m_LastStamp{0};

    // The thread's own.
    uint64_t m_DelayInUse = 0;
    uint64_t m_Epoch = 0; ///< when offset 0 of the file is due
    uint64_t m_LastDue = 0;
    TsFile m_File;
    std::string m_PreviousFileName;

    Qen::CThread m_Thread;
};

} // namespace Vyr
