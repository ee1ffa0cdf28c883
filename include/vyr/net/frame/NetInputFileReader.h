#pragma once

#include <qen/Thread.h>
#include <vyr/foundation/sched/BufferPool.h>
#include <vyr/net/frame/NetFile.h>
#include <vyr/net/frame/NetInput.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace Vyr {

/// Plays a capture file as fast as the subscribers take its frames; a NetRealTimeScheduler behind it restores the pace.
///
/// Frames and the end of the file are delivered on "VYR-NetInputFlRd", whose subscribers may control the reader too.
/// Reading stalls while 1000 frames are kept, and the destructor waits for all of them. Times are those of NetFile.
/// Without the plug-in "pcap" no file opens and nothing is played.
class VYR_API NetInputFileReader : public NetInput {
public:
    using EofListener = Qen::CFunctor<void()>;

    struct Counters_t {
        uint64_t frames = 0;
        uint64_t bytes = 0;
    };

    NetInputFileReader();
    explicit NetInputFileReader(std::string const& path);
    ~NetInputFileReader() override;

    /// Opens the file at that time. A running reader goes on with it, or stays stopped when it cannot be opened.
    void ConfigureFile(std::string const& path, uint64_t time);

    /// Goes on where reading stopped.
    void Start() override;
    /// Returns once the subscribers have.
    void Stop() override;
    void SeekBegin(uint64_t time);

    void SetPlaybackLoop(bool loop) { m_Loop = loop; }
    void SetStartTime(uint64_t time) { m_StartTime = time; }
    /// 0 stands for the end of the file.
    void SetEndTime(uint64_t time) { m_EndTime = time; }

    /// The time of the frame last read; 0 after Stop.
    uint64_t GetPosition() const { return m_Position; }
    unsigned int GetParseProgress() const;
    void StopParsingFile();
    uint64_t GetDuration() const;

    /// A looping reader signals each pass, and stops after one that played nothing.
    void SubscribeEof(EofListener const& listener) { m_EofListeners.Subscribe(listener); }
    void UnsubscribeEof(EofListener const& listener) { m_EofListeners.Unsubscribe(listener); }

    /// What was delivered since Start. Back at 0 once the end-of-file subscribers have been told of the last pass.
    Counters_t GetCounters() const { return {m_FrameCount, m_ByteCount}; }
    void ResetCounters();

private:
    bool PlayNextFrame();
    bool Read(EthFrame& frame);
    void Seek(uint64_t time);
    void EndPass();

    std::atomic<bool> m_Loop = false;
    std::atomic<uint64_t> m_StartTime = 0;
    std::atomic<uint64_t> m_EndTime = 0;
    std::atomic<uint64_t> m_Position = 0;
    std::atomic<uint64_t> m_FrameCount = 0;
    std::atomic<uint64_t> m_ByteCount = 0;
    std::atomic<bool> m_IsRunning = false;
    std::atomic<bool> m_NothingSinceRewind = false;

    std::mutex m_FileMutex; ///< Held to open, seek and read; never during a callback.
    std::unique_ptr<NetFile> const m_File;
    BufferPool m_Pool;
    Qen::CDelegate<void()> m_EofListeners;
    Qen::CThread m_Thread;
};

} // namespace Vyr
