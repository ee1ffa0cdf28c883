#pragma once

#include <qen/Delegate.h>
#include <qen/Mutex.h>
#include <qen/Schedule.h>
#include <qen/Thread.h>
#include <vyr/anc/timedtext/SmpteTtToCcConverter.h>
#include <vyr/atsc3/bmff/Atsc3Decryptor.h>
#include <vyr/atsc3/bmff/BmffParser.h>
#include <vyr/es/core/AccessUnit.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <set>

namespace Vyr {

/// Where a piece of a segment belongs, for transports that say so. Pieces that do not say follow the one before.
struct BmffMediaPlacement_t {
    enum class Kind_e {
        Next,     ///< after the piece before it
        InObject, ///< at `offset` in the delivery object `object`, which continues the segment or begins one
        InSample, ///< at `offset` in sample `sample` (from 0) of the segment's movie fragment
    };
    Kind_e kind = Kind_e::Next;
    uint64_t object = 0;
    uint64_t offset = 0;
    /// The length of `object`, where its carrier gives it; 0 where it does not.
    uint64_t objectLength = 0;
    uint32_t sample = 0;
};

/// Turns fragmented-MP4 segments, piece by piece, into HEVC, AC-4 and AAC access units and caption packets, and has
/// protected streams decrypted.
///
/// A segment is an ftyp box, a movie box, one movie fragment and its media data. One thread feeds the container and
/// runs the listeners; a unit's bytes are overwritten once they have returned. Status listeners also run on the thread
/// "VYR-Atsc3Descrambling" and on the decryptor's, one at a time.
class VYR_API BmffContainer
    : public Qen::CPublisher<void(unsigned int program, unsigned int stream, AccessUnit const&)> {
public:
    /// The most media data that a stream holds back; a segment that needs more ends there.
    static constexpr size_t MAX_AU_SIZE = 5'242'880;
    /// The most that may precede a segment's media data.
    static constexpr size_t MAX_BOX_SIZE = 262'144;
    /// The most pieces of media data that a segment holds apart, ahead of its boxes or around lost ones; a segment
    /// that needs more is dropped.
    static constexpr size_t MAX_MEDIA_PIECES = 16'384;
    /// A further stream takes the place of the one whose latest segment is the oldest.
    static constexpr size_t MAX_STREAMS = 128;
    /// How many milliseconds before its end a licence is renewed.
    static constexpr int64_t LICENSE_RENEW_TIME_OFFSET = 300'000;
    /// The time of a segment that its carrier gives later, through SetSegmentTime. Until then its samples are held;
    /// when the segment ends without it, they are dropped.
    static constexpr uint64_t TIME_TO_COME = UINT64_MAX;
    /// The time of a segment that goes on from the one before. When that one's time is not known to its end, the
    /// samples wait as with TIME_TO_COME.
    static constexpr uint64_t TIME_FOLLOWS = UINT64_MAX - 1;

    /// HEVC access unit delimiters behind their length: for a picture of I slices, and for any picture.
    static constexpr std::array<unsigned char, 7> I_AUD = {0, 0, 0, 3, 0x46, 0x01, 0x10};
    static constexpr std::array<unsigned char, 7> BP_AUD = {0, 0, 0, 3, 0x46, 0x01, 0x50};

    using CcListener = Qen::CFunctor<void(unsigned int program, CcPacket_t const&)>;
    /// Told when a stream's media data begins to arrive ahead of its boxes, and when it turns out to follow them.
    using OoodModeListener = Qen::CFunctor<void(unsigned int program, unsigned int stream, bool isOutOfOrder)>;

    using MediaPlacement_t = BmffMediaPlacement_t;

    struct BmffData_t;
    /// A stream as a caller found it last, so that the next piece needs no look-up. One for each service and stream.
    struct StreamRef_t {
        BmffData_t* stream = nullptr;
        uint64_t removals = 0;
    };

    BmffContainer();
    ~BmffContainer();

    /// Takes the next piece of a stream. `service` is the serviceId, which is also the program number. The time (in
    /// microseconds, 0 for none) and the protection count only in the piece with the ftyp box. `isMediaData` is for
    /// transports that can tell samples from boxes. A sample is published once all its bytes are in; one that lost some
    /// is dropped with a log line, which needs the placement of pieces that may follow a lost one. A piece of a
    /// delivery object that carries the bytes of the first object of the segment being collected, or of the one that
    /// ended whole, changes nothing, whatever its object number; when the first piece of a further object, or other
    /// bytes where the copy ends, follow it, it began the next segment. Once the object after the first has begun, the
    /// first piece of yet another is the media only if that object goes on where the piece ends.
    void HandleMediaData(std::string const& service, unsigned int streamId, ByteSlice const& chunk, uint64_t timeUs,
                         std::string const& licenseUrl, std::string const& pssh, bool isProtected, bool isMediaData,
                         MediaPlacement_t const& placement = {}, StreamRef_t* ref = nullptr);
    /// The time of a stream's segment that began with TIME_TO_COME or TIME_FOLLOWS, in the form of an NTP timestamp:
    /// seconds in the upper 32 bits, and 2^-32 of them in the lower. One that goes on from the segment before keeps
    /// that time.
    void SetSegmentTime(std::string const& service, unsigned int streamId, uint64_t ntpTime);
    /// The same for a piece that is known not to begin a segment.
    void HandleIndexeSelfInitializingMediaSegment(std::string const& service, unsigned int streamId,
                                                  ByteSlice const& chunk, bool isMediaData);
    /// What the caption converter calls.
    void ReceiveCc(unsigned int program, CcPacket_t const& packet) { m_CcListeners(program, packet); }

    void SubscribeCc(CcListener const& listener) { m_CcListeners.Subscribe(listener); }
    void UnsubscribeCc(CcListener const& listener) { m_CcListeners.Unsubscribe(listener); }
    void SubscribeOoodMode(OoodModeListener const& listener) { m_OoodModeListeners.Subscribe(listener); }
    void UnsubscribeOoodMode(OoodModeListener const& listener) { m_OoodModeListeners.Unsubscribe(listener); }
    void SubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener);
    /// The listener is not running on another thread once this has returned.
    void UnsubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener);

    /// Both are for the next InitializeCdm, and may be called from any thread.
    void SetCertAccessInfo(std::string const& serverUrl, std::string const& user, std::string const& password);
    void SetCdmClientInfo(Atsc3Decryptor::CdmClientInfo_t const& info);
    /// Obtains the decryptor, without which the segments of protected streams are dropped.
    void InitializeCdm();
    /// Sets the streams whose status is reported.
    void InitServiceDescramblingStatusMap(DescramblingStatusMap const& statuses);
    /// Empties the status map; with the next segment every stream gives up its sessions.
    void ResetDescrambleInfo();
    /// The same for the streams of these services only; the others keep their sessions and statuses.
    void ResetDescrambleInfo(std::set<std::string> const& services);
    /// Makes every stream of the services reset give up its sessions now; its next licence check closes them. For the
    /// feeding thread.
    void ClearDescrambleInfo();
    /// What the decryptor calls, from any thread.
    void UpdateSessionDescrambleStatus(std::string const& session, Atsc3Decryptor::DescramblingStatus_t const& status);

    /// Holds the results for the segment that was parsed last.
    std::shared_ptr<BmffParser> GetBmffParser() const { return m_Parser; }

    /// Numbers the DASH brands from 1 on; any other brand is 0.
    static std::set<int> TranslateCompatibleBrand(std::set<unsigned int> const& brands);
    static std::vector<DecryptionSample_t> Translate(std::vector<BmffParser::SencSample_t> const& samples);
    /// A view of a range, and a copy of all but that range, which something must follow. Both are empty, with a log
    /// line, when the range does not fit.
    static ByteSlice CutMediaBuffFromMixBuff(ByteSlice const& data, size_t index, size_t length);
    static ByteSlice ConstructBoxBuffFromMixBuff(ByteSlice const& data, size_t index, size_t length);

private:
    /// What a piece that begins a segment brings with it.
    struct SegmentStart_t {
        std::string const& service;
        unsigned int streamId;
        uint64_t timeUs;
        std::string const& licenseUrl;
        std::string const& pssh;
        bool isProtected;
        StreamRef_t* ref;
    };

    // Segments
    BmffData_t* FindStream(std::string const& service, unsigned int streamId) const;
    BmffData_t* FindStream(std::string const& service, unsigned int streamId, StreamRef_t* ref) const;
    BmffData_t& AddStream(std::string const& service, unsigned int streamId, bool isProtected);
    void MakeRoomForStream();
    BmffData_t& BeginSegment(BmffData_t* stream, SegmentStart_t const& start, MediaPlacement_t const& placement);
    void StartSegment(BmffData_t& stream, uint64_t timeUs, MediaPlacement_t const& placement);
    /// A piece of a ROUTE object, other than a later piece of the object being collected, that carries the bytes of
    /// the segment's first object at its offset: it changes nothing, and only notes how far that start came again.
    static bool IsRepeatOfFirstObject(BmffData_t& stream, ByteView chunk, MediaPlacement_t const& placement);
    /// A piece that tells that the start which came again began the next segment.
    static bool FollowsRepeat(BmffData_t const& stream, ByteView chunk, MediaPlacement_t const& placement);
    /// The pieces of one object give one length, where their carrier gives it: a piece with the number of the object
    /// that is being collected that gives another is foreign, once that object has gone on from its first piece.
    static bool IsOfAnotherLength(BmffData_t const& stream, MediaPlacement_t const& placement);
    /// Of the object with this number and length (0 for unknown).
    static bool IsPieceOf(uint64_t object, uint64_t length, MediaPlacement_t const& placement);
    /// Begins the next segment with the bytes that came again.
    void RestartFromRepeat(BmffData_t& stream, SegmentStart_t const& start);
    void Collect(BmffData_t& stream, ByteSlice const& chunk, bool isMediaData, MediaPlacement_t const& placement);
    void CollectEarlyMedia(BmffData_t& stream, ByteView chunk, MediaPlacement_t const& placement);
    void CollectMediaInfoData(BmffData_t& stream, ByteView chunk, MediaPlacement_t const& placement);
    /// Once the boxes are in, parses them and takes the media data that came with them, and then `rest`.
    void CompleteBoxes(BmffData_t& stream, ByteView rest);
    /// Takes the first piece of the further object, which waited for the object to go on, for the media's.
    void ReleaseHeldObject(BmffData_t& stream);
    /// The part of a piece of a ROUTE object that extends what is collected, or none for a copy or after a gap,
    /// which drops the segment.
    std::optional<ByteView> NewBytesOfObject(BmffData_t& stream, ByteView chunk, MediaPlacement_t const& placement);
    bool ParseBoxes(BmffData_t& stream, ByteSlice const& boxes);
    /// Sets the decoding time of the first sample from the segment's time.
    static void TimeSegment(BmffData_t& stream);
    void PlaceEarlyMedia(BmffData_t& stream);
    void CollectMedia(BmffData_t& stream, ByteView chunk, bool isMediaData, MediaPlacement_t const& placement);
    void PlaceMedia(BmffData_t& stream, ByteView chunk, bool isMediaData, MediaPlacement_t const& placement);
    void DropScattered(BmffData_t& stream);
    void PublishMedia(BmffData_t& stream, bool isSegmentOver = false);
    /// A segment that `isWhole` keeps its first object, to tell copies of it.
    static void ResetBmffData(BmffData_t& stream, bool isWhole = false);
    /// A segment is being collected, or the one before ended whole.
    static bool HasFirstObject(BmffData_t const& stream);
    static void AbandonSegment(BmffData_t& stream);

    // Access units
    void BuildAccessUnit(BmffData_t& stream, bool isSegmentOver = false);
    void PublishSample(BmffData_t const& stream, BmffParser::TrunSample_t const& sample, ByteSlice const& data);

    // Decryption
    void ScheduleLicenseWork(BmffData_t& stream);
    void ScheduleLicenseCheck(BmffData_t& stream, int64_t delayMs);
    void CheckLicenseStatus(BmffData_t& stream);
    bool ObtainLicense(BmffData_t& stream);
    void CloseQueuedSessions(BmffData_t& stream);
    void ReleaseSessions(BmffData_t& stream);
    void ReleaseDecryptor();
    bool DecryptSample(BmffData_t& stream, ByteSlice const& sample);
    void ReportDescrambled(BmffData_t& stream, bool isDescrambled);
    Atsc3Decryptor::DescramblingStatus_t* FindReportedStatus(BmffData_t const& stream, char const* operation);
    void NotifyStatusListeners();

    static std::atomic<bool> m_IsWidevineCdmProvisioned;

    Qen::CDelegate<void(unsigned int, unsigned int, bool)> m_OoodModeListeners;
    Qen::CDelegate<void(unsigned int, CcPacket_t const&)> m_CcListeners;
    Qen::CDelegate<void(bool, DescramblingStatusMap const&)> m_StatusListeners;

    std::shared_ptr<BmffParser> const m_Parser = std::make_shared<BmffParser>();
    SmpteTtParser m_TimedTextParser;
    SmpteTtToCcConverter m_CcConverter;
    /// What RestartFromRepeat begins a segment with, kept for the next.
    ByteSlice m_Repeated;
    uint64_t m_SegmentCount = 0;
    /// Of streams, which voids every StreamRef_t.
    uint64_t m_Removals = 0;

    /// Guards the four members below and each stream's protection. Never held while the decryptor is called. The
    /// feeding thread, which alone changes m_Streams, reads it without.
    Qen::CMutex m_Mutex{"BmffContainer"};
    std::map<std::string, std::map<unsigned int, std::unique_ptr<BmffData_t>>> m_Streams;
    DescramblingStatusMap m_Statuses;
    std::array<std::string, 3> m_CertAccessInfo;
    Atsc3Decryptor::CdmClientInfo_t m_ClientInfo;

    std::atomic<bool> m_IsResetPending = false;
    /// Until the next segment, whose start clears them; their status reports are ignored meanwhile.
    std::set<std::string> m_ServicesToReset;
    std::atomic<bool> m_IsCheckInProgress = false;
    /// Replaced only while the scheduler rests.
    std::unique_ptr<Atsc3Decryptor> m_Decryptor;
    Qen::CSchedule m_Schedule;
    Qen::CThread m_Scheduler;
};

} // namespace Vyr
