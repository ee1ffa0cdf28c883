#pragma once

#include <qen/Delegate.h>
#include <qen/MessageQueue.h>
#include <vyr/Export.h>
#include <vyr/es/core/AccessUnit.h>
#include <vyr/foundation/time/Stc.h>
#include <vyr/tsproc/container/Program.h>
#include <vyr/tsproc/timing/TsRateController.h>
#include <vyr/tsproc/tools/NullPacketStuffer.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Vyr {

class MuxClocks;
class MuxInput;
class MuxTables;
class MuxTimeBase;

/// The multiplexer: makes one constant-bitrate transport stream of access units and passed-through packets.
///
/// Give it a program map, then a clock for each program, and start it. Its thread "VYR-TsGenSend" fills each slot with
/// a PCR, a table, media or a null packet, in that order of priority. PCRs follow the position in the stream, and lag
/// the program's clock by the delay; PTS and DTS are sent as they come.
///
/// When a program's clock steps against the local clock, or its video or audio goes backwards, the program begins a new
/// time base: what was queued before goes first, on the old PCRs; then a PCR with the discontinuity_indicator announces
/// the new one, and only then do its units follow. Other programs go on untouched.
///
/// Under overload whole units are lost, when a second of output is queued, or leave after their DTS; the overflow
/// listeners hear of each.
///
/// Any thread may configure and feed it, but PutProgramMap must not overlap PutAccessUnit or PassTsPacket. Subscribers
/// run on the sender thread: they copy the bytes that they keep, and neither stop nor reconfigure the generator.
class VYR_API TsTransportGenerator {
public:
    static constexpr uint16_t CAT_PID = 1;
    static constexpr uint16_t NIT_PID = 16;
    static constexpr uint16_t EIT_PID = 18;
    static constexpr uint16_t RST_PID = 19;
    static constexpr uint16_t TDT_TOT_PID = 20;
    static constexpr uint64_t MAX_PID_NUM = 8191;
    static constexpr uint64_t DELAY_TIME = 3000;
    static constexpr uint64_t DEFAULT_BITRATE = 10'000'000;
    /// Sizes the media queue; higher bitrates are accepted.
    static constexpr uint64_t MAX_TS_BITRATE_MBITS = 100;
    static constexpr uint64_t BITS_PER_MEGABIT = 1'000'000;
    static constexpr uint64_t BITS_PER_BYTE = 8;
    /// In bytes per second.
    static constexpr uint64_t MAX_TS_BITRATE_MBYTES = MAX_TS_BITRATE_MBITS * BITS_PER_MEGABIT / BITS_PER_BYTE;
    static constexpr uint64_t TS_PER_SECOND = MAX_TS_BITRATE_MBYTES / TsPacket::SIZE;
    static constexpr uint64_t MAX_BUFFER_SECONDS = 1;
    static constexpr uint64_t MAX_MEDIA_QUEUE_SIZE = MAX_BUFFER_SECONDS * TS_PER_SECOND;
    /// The room first made for a cycle of tables; a longer cycle is still sent whole.
    static constexpr uint64_t MAX_QUEUE_SIZE = 30;
    static constexpr unsigned NO_PROGRAM = 0xFFFFFFFF;

    struct PatInfo_t {
        uint16_t m_TransportStreamId = 0;
        /// Of the PAT and the SDT. The other tables count their own changes.
        uint8_t m_Version = 0;
    };

    /// In milliseconds.
    struct Interval_t {
        uint16_t m_PatInterval = 0;
        uint16_t m_PcrInterval = 0;
        uint16_t m_PmtInterval = 0;
    };

    /// Besides PAT and PMT, DVB sends an SDT and ATSC an MGT and a TVCT. Any other value gives plain MPEG-2 systems.
    enum TsStandard_e : uint32_t { TS_STANDARD_DVB = 1, TS_STANDARD_ATSC = 2, TS_STANDARD_ATSC_NO_PSIP = 3 };
    enum TimingIntervalMethod_e : uint32_t { TIMING_STANDARD = 0, TIMING_CUSTOM = 1 };
    enum class StreamKind_e : uint32_t { Other, Video, Audio };

    /// The time is the Qen::Time::GetTicks1M value at which the packet left.
    using PacketListener = Qen::CFunctor<void(TsPacket const&, uint64_t)>;
    using OverflowListener = Qen::CFunctor<void()>;

    TsTransportGenerator();
    ~TsTransportGenerator();

    void SubscribeTsPacket(PacketListener const& listener) { m_Stuffer.Subscribe(listener); }
    void UnsubscribeTsPacket(PacketListener const& listener) { m_Stuffer.Unsubscribe(listener); }
    /// Told of each unit lost because the streams together exceed the bitrate or its own stream's queue is full, and of
    /// each that leaves after its DTS.
    void SubscribeOverflowStatus(OverflowListener const& listener) { m_OverflowListeners.Subscribe(listener); }
    void UnsubscribeOverflowStatus(OverflowListener const& listener) { m_OverflowListeners.Unsubscribe(listener); }

    /// These two shape the tables of the next program map.
    void SetTsStandard(TsStandard_e standard);
    void SetPatInfo(PatInfo_t const& info) { m_PatInfo = info; }

    /// Loads the method's intervals. That of the PCR takes effect at the next SetBitrate.
    void SetTimingIntervalMethod(TimingIntervalMethod_e method);
    /// For the next SetTimingIntervalMethod with TIMING_CUSTOM.
    void SetCustomTimingIntervals(Interval_t const& intervals);
    /// Overrides the PMT interval until intervals are loaded again.
    void SetPsiSendInterval(uint32_t milliseconds) { m_PmtInterval = milliseconds; }
    void SetBitrate(uint64_t bitrate);
    void SetDelay(uint64_t milliseconds);

    /// Drops what the streams have queued, but the rest of a unit that has begun to leave, and forgets clocks and
    /// limits. The PIDs that stay keep their continuity counters; the new tables leave when the old ones would have,
    /// the first map's one interval later.
    void PutProgramMap(ProgramMap const& programs);
    /// Gives a program its clock, which must stay alive while it is in use, and empties the queues of its streams. A
    /// unit that has begun to leave is not cut: the rest of it follows.
    void SetStc(unsigned programKey, Stc const* clock);
    /// Limits the payload rates of PIDs, and empties their queues, but for the rest of a unit that has begun to leave.
    void SetBpsMap(std::map<unsigned, uint64_t> const& bitrates);

    void Start();
    /// What is queued stays for the next Start.
    void Stop();

    /// These two copy the bytes, and ignore them while stopped or when the program map does not name the PID.
    void PutAccessUnit(unsigned pid, AccessUnit const& unit);
    /// A PCR in the packet is removed. A packet of fewer than 188 bytes, or without the sync byte, is dropped with a
    /// line; one that repeats one of the last 15 with payload of its PID leaves once.
    void PassTsPacket(TsPacket packet);
    /// Queues a packet, sharing its bytes, behind the media already released for sending. That queue holds a second
    /// at the bitrate, and no more than a second at MAX_TS_BITRATE_MBITS.
    void PutTsPacket(TsPacket const& packet);

    static void CreateTsHeader(TsPacket& packet, uint16_t pid, uint16_t continuityCounter)
    {
        packet.InitHeader(pid, false, uint8_t(continuityCounter));
    }
    /// The stream_type under the current standard.
    unsigned Translate(Program::StreamType_e type) const;
    StreamKind_e GetStreamType(unsigned pid) const;
    /// The first program that has the PID as its PCR PID or as a stream, or NO_PROGRAM.
    unsigned GetProgramId(unsigned pid) const;

private:
    class SenderPause;

    struct MediaPacket_t {
        TsPacket packet;
        Pcr decodeTime; ///< of the unit that the packet ends
        MuxTimeBase* timeBase = nullptr;
    };

    void LoadIntervals();
    void CreateInputs();
    void AddInput(unsigned pid, std::vector<std::unique_ptr<MuxInput>>& former);
    MuxInput* FindInput(unsigned pid) const { return pid <= MAX_PID_NUM ? m_InputOfPid[pid] : nullptr; }
    void CreateTimeBases();
    MuxTimeBase* FindTimeBase(unsigned pid) const { return pid <= MAX_PID_NUM ? m_TimeBaseOfPid[pid] : nullptr; }
    void OnInputPacket(MuxInput& input, TsPacket const& packet);
    bool IsHeld(MuxInput& input, uint64_t slotTime) const;
    bool IsTooLate(MuxInput& input, MuxTimeBase const& timeBase) const;
    bool ReserveMedia(uint64_t packets);
    void Overflow(char const* function, int line);
    void ChangeTimeBases();
    bool ChangeTimeBase(MuxTimeBase& timeBase);
    /// What the units held for a new time base come to.
    struct HeldUnits_t {
        size_t count = 0;
        uint64_t packets = 0;
        std::optional<uint64_t> lastStartAt; ///< the earliest of their streams' last units' starts
    };
    bool CannotWaitLonger(MuxTimeBase& timeBase) const;
    HeldUnits_t GetHeldUnits(MuxTimeBase const& timeBase) const;
    bool WouldOverstayPtsGap(HeldUnits_t const& held, uint64_t packets) const;
    bool IsDueOnSteppedClock(MuxTimeBase& timeBase, uint64_t packets) const;

    void StartThread();
    void StopThread();
    bool SleepUntil(uint64_t deadline);
    bool SendPackets();
    void SendNextPacket();
    void SendPacket(TsPacket& packet, uint64_t now);
    void StampPcr(TsPacket& packet, uint64_t overduePackets);
    void CheckDecodeTime(MediaPacket_t const& media);

    std::atomic<TsStandard_e> m_TsStandard{TS_STANDARD_DVB};
    std::atomic<PatInfo_t> m_PatInfo{};
    std::atomic<uint32_t> m_PatInterval{0};
    std::atomic<uint32_t> m_PcrInterval{0};
    std::atomic<uint32_t> m_PmtInterval{0};
    std::atomic<Pcr> m_Delay{};
    std::mutex m_PresetMutex; ///< guards the next two
    std::map<TimingIntervalMethod_e, Interval_t> m_IntervalPresets;
    TimingIntervalMethod_e m_TimingIntervalMethod = TIMING_STANDARD;

    std::mutex m_ConfigLock;
    std::atomic<bool> m_Running{false};

    // The sender's; others change them under m_ConfigLock while it is paused.
    ProgramMap m_Programs;
    std::unique_ptr<MuxTables> m_Tables;
    std::unique_ptr<MuxClocks> m_Clocks;
    std::vector<std::unique_ptr<MuxInput>> m_Inputs; ///< by ascending PID
    std::vector<MuxInput*> m_InputOfPid;
    std::vector<std::optional<uint8_t>> m_ContinuityCounters; ///< by PID; a PID without one keeps its own numbers
    std::vector<std::unique_ptr<MuxTimeBase>> m_TimeBases;    ///< by program, in key order
    std::vector<MuxTimeBase*> m_TimeBaseOfPid;                ///< that of the first program carrying the PID
    std::atomic<uint32_t> m_TimeBaseNews{0};                  ///< counts each time base begun or continued
    uint32_t m_TimeBaseNewsSeen = 0;
    std::vector<MuxTimeBase*> m_BusyTimeBases; ///< those that had news since they were last idle
    Qen::CMessageQueue<MediaPacket_t> m_MediaQueue{MAX_MEDIA_QUEUE_SIZE};
    std::atomic<uint64_t> m_MediaCapacity{MAX_MEDIA_QUEUE_SIZE};
    std::atomic<uint64_t> m_MediaReserved{0}; ///< for the rest of units begun
    bool m_IsLate = false;                    ///< the last unit ended after its DTS
    TsPacket m_NullPacket;
    uint64_t m_Bitrate = DEFAULT_BITRATE;
    TsRateController m_RateController{DEFAULT_BITRATE};
    NullPacketStuffer m_Stuffer;
    Qen::CDelegate<void()> m_OverflowListeners;

    std::mutex m_WakeMutex;
    Qen::CCondition m_Wake;
    std::atomic<bool> m_StopRequest{false};
    Qen::CThread m_SenderThread;
};

} // namespace Vyr
