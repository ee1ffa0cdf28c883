#pragma once

#include <qen/Condition.h>
#include <vyr/atsc3/bmff/BmffContainer.h>
#include <vyr/atsc3/signalling/LlsParser.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/tsproc/container/MediaContainer.h>

#include <array>
#include <deque>
#include <optional>
#include <set>

namespace Vyr {

class FieldReader;

/// Receives the MMTP services of an ATSC 3.0 broadcast (ISO/IEC 23008-1, A/331): a program for each service, whose
/// stream ids are packet ids.
///
/// The program map is published once for each service table. One thread feeds the container, subscribes to the map and
/// runs the listeners, with one exception. When a sender puts the samples ahead of their movie fragment, the units come
/// in bursts; these are spread out again by their decoding times, a second late, and delivered without a DTS on the
/// thread "VYR-OoodPacer".
class VYR_API MmtpContainer
    : public Qen::CPublisher<void(unsigned int program, unsigned int stream, AccessUnit const&)> {
public:
    /// Program::m_PmtReceived of an MMTP service.
    static constexpr uint32_t PROGRAM_SOURCE = 5;
    /// After so many repetitions of known MP tables, the map no longer waits for the services that are missing.
    static constexpr uint64_t MAX_REPEATS = 50;
    /// Units that would take the pacer's queue beyond this are dropped, with a line.
    static constexpr size_t MAX_PACED_BYTES = 64 << 20;

    MmtpContainer();
    ~MmtpContainer();

    /// A table that differs from the current one empties the program map.
    void SetPidIpMap(Atsc3ServiceTable const& services);
    void HandleService(std::string const& key, std::string const& shortServiceName, UdpDatagram const& datagram);

    /// A service as FindService resolves its key, until SetPidIpMap removes or alters it.
    struct Service_t;
    Service_t* FindService(std::string const& key);
    /// The same as HandleService with the key, without looking it up.
    void HandleService(Service_t& service, std::string const& shortServiceName, UdpDatagram const& datagram);

    /// The listener is called at once with the programs so far.
    void SubscribeProgramMap(MediaContainer::ProgramMapListener const& listener);
    void UnsubscribeProgramMap(MediaContainer::ProgramMapListener const& listener);
    void SubscribeCc(MediaContainer::CcListener const& listener) { m_Bmff.SubscribeCc(listener); }
    void UnsubscribeCc(MediaContainer::CcListener const& listener) { m_Bmff.UnsubscribeCc(listener); }

    /// The assets of an MP table, up to the first that cannot be read. An MPU time among them is kept under `key`.
    std::vector<Program::Stream_t> ParseMpTable(ByteSlice const& table, std::string const& key);
    /// Adds a program with the streams of known type, and publishes the map when it is complete.
    void InsertProgramMap(std::string const& serviceId, std::string const& shortServiceName,
                          std::vector<Program::Stream_t> const& streams);
    /// Knows HEVC and AC-4.
    static Program::StreamType_e TranslateCodec(std::string const& assetType);

    /// Takes a stream into or out of paced delivery; what it queued before it left still comes out at its time.
    void ReceiveOoodMode(unsigned int program, unsigned int stream, bool isOutOfOrder);
    /// Delivers the unit or queues a copy.
    void ReceiveAccessUnit(unsigned int program, unsigned int stream, AccessUnit const& unit);
    /// Ends pacing for all streams, and drops what is queued.
    void ResetOoodMode();
    /// Ends pacing for the streams of every program but these, and drops what they have queued.
    void EndPacingOfOthers(std::set<unsigned int> const& programs);
    /// Delivers at once, whatever the time.
    void SchedulerCallback(unsigned int program, unsigned int stream, AccessUnit const& unit, uint64_t sendTime);

private:
    /// Program number and stream id.
    using StreamKey = std::pair<unsigned int, unsigned int>;

    /// Decoding times of a stream: its first since it entered the mode, and its latest.
    struct ServiceTimingTable_t {
        Pcr first;
        Pcr last;
    };

    /// Of a program: the send time, in microseconds, of the unit with this decoding time, from which the others
    /// follow, and the decoding time given to it last.
    struct ProgramClock_t {
        uint64_t time = 0;
        Pcr dts;
        Pcr latest;
    };

    struct PacedUnit_t {
        StreamKey stream;
        std::unique_ptr<AccessUnit> unit;
    };

    /// The units of one stream that are queued or being delivered.
    struct Backlog_t {
        size_t count = 0;
        uint64_t lastSendTime = 0;
    };

    void HandleSignalling(Service_t& service, std::string const& shortServiceName, unsigned int packetId,
                          ByteSlice const& payload);
    /// The MMT hint sample header in front of a sample, as far as it has come.
    struct HintHeader_t {
        /// From 0; none before the first piece of a sample.
        uint32_t sample = UINT32_MAX;
        /// 0 until known.
        size_t size = 0;
        size_t collected = 0;
        std::array<unsigned char, 44> bytes{};
    };

    /// The part of a piece of a sample that follows its hint sample header, and where that part lies in the sample.
    /// None for a piece of the header, or of a sample whose header is not whole before it.
    static std::optional<std::pair<size_t, ByteSlice>> AfterHintSample(HintHeader_t& hint, size_t offset,
                                                                       ByteSlice const& data);

    /// What the header of an MPU packet says, and the data it carries.
    struct MpuPiece_t;
    /// Nothing for a packet that is cut short, aggregated or of an unknown fragment type.
    static std::optional<MpuPiece_t> ReadMpuPiece(ByteSlice const& payload);

    /// The pieces of an MPU that tell it from another MPU with the same sequence number.
    enum class Landmark_e : uint8_t { MpuMetadata, MovieFragment, FirstSample, None };

    /// An MPU begun: its sequence number, and a digest of each landmark as it came (0 for one that has not).
    struct Mpu_t {
        uint32_t sequenceNumber = 0;
        /// The order in which MPUs were begun, from 1.
        uint64_t begun = 0;
        /// The NTP timestamp that a table gave it; 0 for none.
        uint64_t time = 0;
        std::array<uint64_t, 3> landmarks{};
        /// Metadata with its number that came since another MPU began, the same as it carried: copies, unless a
        /// landmark of its number then carries other bytes, which makes them the beginning of a new MPU.
        std::vector<ByteSlice> held{};
    };

    /// The MPUs of one packet id: the one that takes pieces, and those begun last.
    struct Asset_t {
        static constexpr size_t RECENT_MPUS = 8;
        /// Samples whose hint headers are followed at once: those whose pieces interleave, and a copy of one before.
        static constexpr size_t HINT_RECORDS = 4;
        /// More metadata pieces than an MPU has; those beyond are not checked for copies.
        static constexpr size_t MAX_METADATA_PIECES = 256;
        /// Metadata pieces held for an MPU number seen before; the new MPU that lacks those beyond loses its boxes.
        static constexpr size_t MAX_HELD_PIECES = 16;

        /// The MPU with this number begun last.
        Mpu_t* Find(uint32_t sequenceNumber);
        /// Whether an MPU with this number carried this landmark.
        bool HasCarried(uint32_t sequenceNumber, Landmark_e landmark, uint64_t digest) const;
        Mpu_t& Remember(uint32_t sequenceNumber);
        /// False for a piece of the current MPU's metadata that has come before.
        bool TakeMetadata(MpuPiece_t const& piece);
        /// The record of the sample's hint header, which a piece at offset 0 begins; none for a sample not begun.
        HintHeader_t* HintOf(uint32_t sample, size_t offset);

        std::array<Mpu_t, RECENT_MPUS> recent{};
        size_t recentCount = 0;
        size_t nextSlot = 0;
        uint64_t begunCount = 0;
        /// The MPU whose metadata began last; only its pieces are taken.
        std::optional<uint32_t> current;
        /// Digests of its metadata pieces taken, by which a copy is known whether or not the sender numbers them.
        std::vector<uint64_t> metadataTaken;
        /// Its time (an NTP timestamp, 0 when it follows the MPU before, or TIME_TO_COME), and the latest MPU whose
        /// time is known.
        uint64_t currentTime = 0;
        std::optional<uint32_t> lastTimed;
        /// The time of the MPU that had the current one's number before it, which a table that still gives it does
        /// not give the current one; 0 for none.
        uint64_t staleTime = 0;
        /// The MPU whose pieces were dropped last, for lack of its metadata; it is not remembered as begun, so that
        /// pieces with unknown numbers cannot push the MPUs that were out of the record.
        std::optional<uint32_t> lastLost;
        std::array<HintHeader_t, HINT_RECORDS> hints{};
        size_t nextHint = 0;
        BmffContainer::StreamRef_t stream;
        std::unique_ptr<LogLimiter> lostMetadataLog = std::make_unique<LogLimiter>();
    };

public:
    struct Service_t {
        std::string serviceId;
        /// By packet id.
        std::vector<std::pair<unsigned int, Asset_t>> assets{};
    };

private:
    /// More packet ids than a service has; a further one starts them afresh.
    static constexpr size_t MAX_ASSETS = 64;

    Asset_t& AssetOf(Service_t& service, unsigned int packetId);

    void HandleMpu(Service_t& service, unsigned int packetId, ByteSlice const& payload);
    /// Whether the piece belongs to the current MPU, which it may begin: not a copy, nor a piece of another MPU.
    bool TakesPiece(Asset_t& asset, std::string const& serviceId, unsigned int packetId, MpuPiece_t const& piece);
    void HandleMetadata(Asset_t& asset, std::string const& serviceId, unsigned int packetId, MpuPiece_t const& piece);
    void HandleMediaFragment(Asset_t& asset, std::string const& serviceId, unsigned int packetId,
                             MpuPiece_t const& piece);
    void BeginMpu(Asset_t& asset, std::string const& serviceId, unsigned int packetId, uint32_t sequenceNumber);
    /// Gives the table's time to the MPU that awaits it.
    void TimeCurrentMpu(Service_t& service, unsigned int packetId, std::string const& key);
    void ReadMpuTime(FieldReader descriptors, std::string const& key);
    /// An NTP timestamp; 0 for an MPU that no table has timed.
    uint64_t FindMpuTime(std::string const& key, uint32_t sequenceNumber) const;

    uint64_t GetSendTime(StreamKey stream, ServiceTimingTable_t& timing, AccessUnit const& unit);
    /// Begins the program's line a second from now, at this decoding time.
    static uint64_t Restart(ProgramClock_t& clock, Pcr dts, uint64_t now);
    void Enqueue(StreamKey stream, AccessUnit const& unit, uint64_t sendTime);
    bool HasBacklog(StreamKey stream);
    /// Of any stream.
    bool HasBacklog();
    bool SendPackets();

    BmffContainer m_Bmff;
    Atsc3ServiceTable m_Services;
    /// By stream, the presentation times (NTP timestamps) of the MPUs that its tables announced last, oldest first.
    std::map<std::string, std::deque<std::pair<uint32_t, uint64_t>>> m_MpuTimes;
    /// By service key.
    std::map<std::string, Service_t> m_ServiceStates;
    ProgramMap m_Programs;
    uint64_t m_RepeatCount = 0;
    bool m_IsPublished = false;
    Qen::CDelegate<void(ProgramMap const&)> m_ProgramMapListeners;

    /// A stream is paced while it has an entry.
    std::map<StreamKey, ServiceTimingTable_t> m_TimingTables;
    /// By program.
    std::map<unsigned int, ProgramClock_t> m_StartTimes;
    bool m_IsPacing = false;

    std::mutex m_QueueMutex; ///< Guards the next three.
    /// By send time, then in the order of arrival.
    std::multimap<uint64_t, PacedUnit_t> m_Queue;
    std::map<StreamKey, Backlog_t> m_Backlogs;
    size_t m_QueuedBytes = 0;
    LogLimiter m_PacedOverflowLog;
    Qen::CCondition m_QueueChanged;
    Qen::CThread m_Pacer;

    LogLimiter m_DestinationLog;
    LogLimiter m_ImplicitTypeLog;
    LogLimiter m_SignallingMpuLog;
};

} // namespace Vyr
