// How segments are collected. Their samples become access units in BmffAccessUnits.cpp, and are decrypted in
// BmffDecryption.cpp.

#include "atsc3/bmff/BmffData.h"
#include "atsc3/bmff/FourCc.h"
#include "atsc3/mmtp/Digest.h"
#include "atsc3/signalling/SignallingText.h"

#include <qen/Log.h>
#include <vyr/foundation/stats/Math.h>

namespace Vyr {
namespace {

/// When the first sample in presentation order presents, after the first sample is decoded (ISO/IEC 14496-12, 8.8.8).
int64_t FirstPresentation(std::vector<BmffParser::TrunSample_t> const& samples, uint32_t defaultDuration)
{
    // No samples means no shift. Otherwise the smallest sum wins: three samples of duration 1000
    // with offsets 2000, 4000 and 1000 present at 2000, 5000 and 3000, which gives 2000.
    int64_t first = samples.empty() ? 0 : INT64_MAX;
    int64_t decodeTime = 0;
    for (BmffParser::TrunSample_t const& sample : samples) {
        int64_t const offset = sample.version == 0 ? int64_t{sample.compositionOffset} : sample.signedCompositionOffset;
        first = std::min(first, decodeTime + offset);
        decodeTime += sample.duration != 0 ? sample.duration : defaultDuration;
    }
    return first;
}

bool CanCut(bool fits, char const* operation, ByteSlice const& data, size_t index, size_t length)
{
    if (!fits)
        Qen::MyPrintf("%s()%d: cann't cut %zu bytes at index %zu from buffer size %zu.", operation, __LINE__, length,
                      index, data.size());
    return fits;
}

} // namespace

BmffContainer::BmffContainer() : m_Scheduler({&m_Schedule, &Qen::CSchedule::ProcessSchedule}, "VYR-Atsc3Descrambling")
{
    // Parsed documents go to the converter, and its caption data comes back to this object through
    // ReceiveCc.
    m_TimedTextParser.Subscribe({&m_CcConverter, &SmpteTtToCcConverter::Receive});
    m_CcConverter.Subscribe({this, &BmffContainer::ReceiveCc});
}

BmffContainer::~BmffContainer()
{
    // Comes first so that no scheduled check runs while the decryptor is being released.
    m_Scheduler.Cancel();
    ReleaseDecryptor();
}

// Entry point for received data. Strays and repeats of the first object are sorted out before
// anything is changed; a chunk that starts with a file type box then begins a segment, and any
// other goes to the segment in progress. Without a stream and without such a box, the chunk is
// ignored.
void BmffContainer::HandleMediaData(std::string const& service, unsigned int streamId, ByteSlice const& chunk,
                                    uint64_t timeUs, std::string const& licenseUrl, std::string const& pssh,
                                    bool isProtected, bool isMediaData, MediaPlacement_t const& placement,
                                    StreamRef_t* ref)
{
    BmffData_t* stream = FindStream(service, streamId, ref);
    if (stream && (IsOfAnotherLength(*stream, placement) || IsRepeatOfFirstObject(*stream, chunk, placement)))
        return;

    // The last piece of an object may be too short to hold a box type, which is no error here. An object that says
    // where its pieces lie can begin a segment only with its first.
    bool const mayBegin = placement.kind != MediaPlacement_t::Kind_e::InObject || placement.offset == 0;
    bool const begins = !isMediaData && mayBegin && chunk.size() >= sizeof(uint32_t) && m_Parser->ParseFtypBox(chunk);
    SegmentStart_t const start{service, streamId, timeUs, licenseUrl, pssh, isProtected, ref};
    // The repeated bytes were swallowed as they came. This chunk shows that they began a new
    // segment, which is started from the kept copy before the chunk itself is collected below.
    if (stream && !begins && FollowsRepeat(*stream, chunk, placement))
        RestartFromRepeat(*stream, start);
    if (begins)
        stream = &BeginSegment(stream, start, placement);
    if (stream)
        Collect(*stream, chunk, isMediaData, placement);
}

// Finishes what the stream still holds of the segment before and sets it up for a new one,
// creating the stream if there is none. The parser must have read the new file type box already,
// because StartSegment takes the brands from it.
BmffContainer::BmffData_t& BmffContainer::BeginSegment(BmffData_t* stream, SegmentStart_t const& start,
                                                       MediaPlacement_t const& placement)
{
    if (m_IsResetPending.exchange(false))
        ClearDescrambleInfo();
    if (!stream) {
        stream = &AddStream(start.service, start.streamId, start.isProtected);
        if (start.ref)
            *start.ref = {stream, m_Removals};
    }
    // Publishes the remainder of the previous segment, which still needs that segment's protection
    // status; hence it precedes the assignments below. It also locks m_Mutex itself, so the lock
    // is taken afterwards.
    StartSegment(*stream, start.timeUs, placement);

    std::lock_guard const lock(m_Mutex);
    stream->protection.licenseUrl = start.licenseUrl;
    stream->protection.pssh = start.pssh;
    stream->protection.status.scrambled = start.isProtected;
    return *stream;
}

// True if the chunk equals the bytes kept at its offset in the first object, in which case the
// caller ignores it. On the way, repeatEnd records how far the repeat has come without a gap,
// which FollowsRepeat and RestartFromRepeat rely on.
bool BmffContainer::IsRepeatOfFirstObject(BmffData_t& stream, ByteView chunk, MediaPlacement_t const& placement)
{
    // Later pieces of the object that is being collected find their places by their offsets. Object numbers tell
    // nothing here: a carousel sends the same init segment in objects of either kind of numbering.
    bool const isCollecting = stream.state != BmffData_t::State_e::AwaitingFtyp;
    if (placement.kind != MediaPlacement_t::Kind_e::InObject || !HasFirstObject(stream) ||
        (isCollecting && placement.object == stream.object && placement.offset != 0))
        return false;
    ByteSlice const collected = stream.boxBuffer.GetData();
    // While the first object is still open, firstObjectEnd is SIZE_MAX and the amount collected is
    // the limit.
    size_t const end = std::min(collected.size(), stream.firstObjectEnd);
    if (placement.offset > end || chunk.size() > end - placement.offset ||
        !std::ranges::equal(chunk, collected.Sub(placement.offset, chunk.size())))
        return false;
    // A first piece of another object starts the count anew; a second copy of the same first piece
    // does not set it back.
    if (placement.offset == 0 && (stream.repeatEnd == 0 || placement.object != stream.repeatObject)) {
        stream.repeatObject = placement.object;
        stream.repeatEnd = 0;
    }
    // With repeatEnd at 1400, a piece of 1400 bytes at offset 1400 moves it to 2800. One at 4200
    // leaves a gap and does not count, though it is still a repeat.
    if (placement.object == stream.repeatObject && placement.offset <= stream.repeatEnd)
        stream.repeatEnd = std::max(stream.repeatEnd, placement.offset + chunk.size());
    return true;
}

// A length of zero means unknown and agrees with any other.
bool BmffContainer::IsPieceOf(uint64_t object, uint64_t length, MediaPlacement_t const& placement)
{
    return placement.object == object &&
           (length == 0 || placement.objectLength == 0 || placement.objectLength == length);
}

// Finds pieces that bear the current object's number but belong to a different object, told by its
// length. The numbers are equal by then, so IsPieceOf can fail on the length alone.
bool BmffContainer::IsOfAnotherLength(BmffData_t const& stream, MediaPlacement_t const& placement)
{
    // A first piece that has not yet gone on may itself be the stray: NewBytesOfObject weighs the two
    return placement.kind == MediaPlacement_t::Kind_e::InObject && stream.state != BmffData_t::State_e::AwaitingFtyp &&
           !stream.isObjectHeld && placement.object == stream.object &&
           !IsPieceOf(stream.object, stream.objectLength, placement);
}

// Tells whether the chunk shows that the repeated first object was the start of a new segment and
// not just a resent copy. Runs after IsRepeatOfFirstObject has let the chunk through, so its bytes
// are not those of the first object.
bool BmffContainer::FollowsRepeat(BmffData_t const& stream, ByteView chunk, MediaPlacement_t const& placement)
{
    if (stream.repeatEnd == 0 || placement.kind != MediaPlacement_t::Kind_e::InObject || !HasFirstObject(stream))
        return false;
    // The object that came again goes on with other bytes, unless it is the one being collected, or a further object
    // begins: one of another number, or, from a sender that numbers its objects anew, one of a number taken before
    // whose first piece brings other bytes than it did.
    bool const isCollecting = stream.state != BmffData_t::State_e::AwaitingFtyp;
    if (placement.object == stream.repeatObject)
        return placement.offset == stream.repeatEnd && (!isCollecting || stream.repeatObject != stream.object);
    if (placement.offset != 0)
        return false;
    // The same number with the same first piece is a copy of the further object in hand, and a
    // different digest means that the number was used again.
    if (placement.object == stream.object)
        return stream.object != stream.firstObject && Digest(chunk) != stream.objectStartDigest;
    return true; // of the first object's number, it did not bring its bytes
}

void BmffContainer::RestartFromRepeat(BmffData_t& stream, SegmentStart_t const& start)
{
    if (m_Repeated.size() < stream.repeatEnd)
        m_Repeated = ByteSlice(stream.repeatEnd);
    // The bytes are copied out because BeginSegment empties the box buffer they come from.
    // m_Repeated is kept between calls and replaced when it is too small.
    ByteSlice const repeated = m_Repeated.Sub(0, stream.repeatEnd);
    std::copy_n(stream.boxBuffer.GetData().begin(), repeated.size(), repeated.begin());
    MediaPlacement_t const placement{.kind = MediaPlacement_t::Kind_e::InObject, .object = stream.repeatObject};
    // Parsed again, for the shared parser may since have read another stream's boxes and
    // StartSegment asks it for the brands.
    if (!m_Parser->ParseFtypBox(repeated))
        return;
    BeginSegment(&stream, start, placement);
    Collect(stream, repeated, false, placement);
}

// Adds to a segment in progress but never begins one: a stream that HandleMediaData has not set up
// gets nothing.
void BmffContainer::HandleIndexeSelfInitializingMediaSegment(std::string const& service, unsigned int streamId,
                                                             ByteSlice const& chunk, bool isMediaData)
{
    if (BmffData_t* const stream = FindStream(service, streamId))
        Collect(*stream, chunk, isMediaData, {});
}

BmffContainer::BmffData_t* BmffContainer::FindStream(std::string const& service, unsigned int streamId) const
{
    auto const streams = m_Streams.find(service);
    if (streams == m_Streams.end())
        return nullptr;
    auto const stream = streams->second.find(streamId);
    return stream != streams->second.end() ? stream->second.get() : nullptr;
}

BmffContainer::BmffData_t* BmffContainer::FindStream(std::string const& service, unsigned int streamId,
                                                     StreamRef_t* ref) const
{
    // The caller's reference is good as long as no stream has been removed since it was stored.
    // Any removal changes m_Removals and so outdates all references at once, at the price of one
    // lookup each.
    if (ref && ref->stream && ref->removals == m_Removals)
        return ref->stream;
    BmffData_t* const stream = FindStream(service, streamId);
    if (ref)
        *ref = {stream, m_Removals};
    return stream;
}

BmffContainer::BmffData_t& BmffContainer::AddStream(std::string const& service, unsigned int streamId, bool isProtected)
{
    // Called ahead of the lock, since it takes m_Mutex itself and may have to wait for the
    // scheduler.
    MakeRoomForStream();

    std::lock_guard const lock(m_Mutex);
    auto& stream = m_Streams[service][streamId] = std::make_unique<BmffData_t>(service, ReadNumber(service), streamId);
    // Listeners are told only if the reported status really changes.
    if (auto* const status = FindReportedStatus(*stream, "HandleMediaData");
        status && status->scrambled != isProtected) {
        status->scrambled = isProtected;
        NotifyStatusListeners();
    }
    return *stream;
}

// Removes one stream when MAX_STREAMS is reached. The choice falls on the one whose latest segment
// began longest ago, judged by segmentNumber, across all services.
void BmffContainer::MakeRoomForStream()
{
    size_t count = 0;
    BmffData_t* oldest = nullptr;
    for (auto const& [service, streams] : m_Streams) {
        count += streams.size();
        for (auto const& [id, stream] : streams)
            if (!oldest || stream->segmentNumber < oldest->segmentNumber)
                oldest = stream.get();
    }
    if (!oldest || count < MAX_STREAMS)
        return;

    // The scheduler may be using this stream's sessions, so it is halted while they are released
    // and then started again for the other streams.
    if (oldest->isKnownToScheduler) {
        m_Scheduler.Cancel(); // waits for a check that is under way
        ReleaseSessions(*oldest);
        m_Scheduler.Run();
    }
    m_OoodModeListeners(oldest->program, oldest->streamId, false);
    // Outdates the stored StreamRef_t values, one of which may point to the stream deleted below.
    ++m_Removals;
    std::lock_guard const lock(m_Mutex);
    auto const service = m_Streams.find(oldest->service);
    // `oldest` dangles after this; the service entry is therefore looked up beforehand and reused
    // to remove an empty map.
    service->second.erase(service->second.find(oldest->streamId));
    if (service->second.empty())
        m_Streams.erase(service);
}

// Closes the segment before and prepares the stream for the next. The order matters: a held object
// is released first, as it may complete the boxes, then the remaining samples are published, and
// only then is the state reset.
void BmffContainer::StartSegment(BmffData_t& stream, uint64_t timeUs, MediaPlacement_t const& placement)
{
    // A first piece that waits for its object to go on was the media's own when the next segment begins and no other
    // object came meanwhile, unless it is that of an earlier segment's media again: the samples that lie whole in it
    // count.
    auto& earlier = stream.earlierMediaDigests;
    if (stream.isObjectHeld && stream.rival.empty() &&
        std::ranges::find(earlier, stream.objectStartDigest) == earlier.end())
        ReleaseHeldObject(stream);
    // Remembers how this segment's media object began, in a ring where the newest digest replaces
    // the oldest. A held object that was not released above is left out, as it never proved to
    // belong here.
    if (stream.object != stream.firstObject && !stream.isObjectHeld) {
        earlier[stream.nextEarlierMedia] = stream.objectStartDigest;
        stream.nextEarlierMedia = (stream.nextEarlierMedia + 1) % earlier.size();
    }
    // Last chance for the samples collected: passing true makes incomplete ones be dropped instead
    // of waited for.
    if (stream.state == BmffData_t::State_e::AwaitingMedia)
        PublishMedia(stream, true);
    else if (stream.state == BmffData_t::State_e::AwaitingBoxes)
        stream.isTimeKnown = false;
    // An init segment that is merely sent again, with nothing after it, is not worth a message.
    if (stream.state == BmffData_t::State_e::AwaitingBoxes &&
        (!stream.earlyPieces.empty() || stream.isObjectHeld || stream.isObjectStartLost))
        Qen::MyPrintf("Program %s stream %u: Drop the segment, whose boxes did not come.", stream.service.c_str(),
                      stream.streamId);
    if (stream.nextSample != 0) // the samples that never came
        stream.decodeTime += (stream.trunSamples.size() - stream.nextSample) * stream.defaultDuration;

    ResetBmffData(stream);
    stream.state = BmffData_t::State_e::AwaitingBoxes;
    stream.segmentNumber = ++m_SegmentCount;
    stream.brands = TranslateCompatibleBrand(m_Parser->GetFileCompatibleBrands());
    stream.timeUs = timeUs;
    stream.ntpTime = 0;
    // Equal numbers mean that no further object has been accepted yet; several methods test for
    // that.
    stream.object = stream.firstObject = placement.object;
    stream.objectLength = placement.objectLength;
}

/// Its samples are not counted, so the next segment's time is not where this one ends.
void BmffContainer::AbandonSegment(BmffData_t& stream)
{
    stream.isTimeKnown = false;
    ResetBmffData(stream);
}

// The box buffer begins with the first object's bytes during a segment, and also after one that
// was finished with isWhole set.
bool BmffContainer::HasFirstObject(BmffData_t const& stream)
{
    return stream.state != BmffData_t::State_e::AwaitingFtyp || stream.isFirstObjectKept;
}

// Returns the stream to waiting for a file type box. With isWhole, the first object's bytes stay
// for comparison with repeats. The decode time, isTimeKnown, the object numbers, the digests of
// earlier media and isReportedOutOfOrder are left alone, since they matter beyond one segment.
void BmffContainer::ResetBmffData(BmffData_t& stream, bool isWhole)
{
    stream.state = BmffData_t::State_e::AwaitingFtyp;
    stream.brands.clear();
    stream.isFirstObjectKept = isWhole;
    stream.boxBuffer.Truncate(isWhole ? stream.firstObjectEnd : 0);
    // Read after the truncation: if no second object ever came, firstObjectEnd was SIZE_MAX and
    // now becomes the size actually kept.
    stream.firstObjectEnd = isWhole ? stream.boxBuffer.GetSize() : SIZE_MAX;
    stream.boxesWalked = 0;
    stream.objectStart = 0;
    stream.rival.clear();
    stream.isObjectHeld = false;
    stream.isObjectStartLost = false;
    stream.repeatEnd = 0;
    stream.mdatStart = 0;
    stream.mediaBuffer.Clear();
    stream.mediaStart = 0;
    stream.mdatSize = 0;
    stream.filled.Clear();
    stream.nextPosition = 0;
    stream.furthestEnd = 0;
    stream.nextSample = 0;
    stream.isAwaitingTime = false;
    stream.oooActive = false;
    stream.earlyMedia.Clear();
    stream.earlyPieces.clear();
}

// The state decides where the bytes go. Data that arrives between segments is ignored until a file
// type box begins the next one.
void BmffContainer::Collect(BmffData_t& stream, ByteSlice const& chunk, bool isMediaData,
                            MediaPlacement_t const& placement)
{
    switch (stream.state) {
    case BmffData_t::State_e::AwaitingBoxes:
        if (isMediaData)
            CollectEarlyMedia(stream, chunk, placement);
        else
            CollectMediaInfoData(stream, chunk, placement);
        break;
    case BmffData_t::State_e::AwaitingMedia: CollectMedia(stream, chunk, isMediaData, placement); break;
    case BmffData_t::State_e::AwaitingFtyp: break;
    }
}

void BmffContainer::CollectEarlyMedia(BmffData_t& stream, ByteView chunk, MediaPlacement_t const& placement)
{
    // The exchange makes the listeners hear of it once per segment, however many pieces follow.
    if (!std::exchange(stream.oooActive, true)) {
        stream.isReportedOutOfOrder = true;
        m_OoodModeListeners(stream.program, stream.streamId, true);
    }
    if (stream.earlyPieces.size() >= MAX_MEDIA_PIECES)
        DropScattered(stream);
    else if (!chunk.empty() && stream.earlyMedia.GetSize() + chunk.size() <= MAX_AU_SIZE) {
        // Pieces are stored back to back in order of arrival; the list of placements and sizes is
        // what later takes them apart. Those that would exceed MAX_AU_SIZE are left out.
        stream.earlyMedia.Append(chunk);
        stream.earlyPieces.emplace_back(placement, chunk.size());
    }
}

// Returns the part of the chunk that continues the box buffer, or nothing if the chunk is a copy,
// foreign, or set aside as a rival. It may also swap the object being collected for the rival, or
// abandon the segment on a gap, so callers must not assume that the stream is unchanged.
std::optional<ByteView> BmffContainer::NewBytesOfObject(BmffData_t& stream, ByteView chunk,
                                                        MediaPlacement_t const& placement)
{
    if (placement.kind != MediaPlacement_t::Kind_e::InObject)
        return chunk;
    if (!IsPieceOf(stream.object, stream.objectLength, placement) && stream.object != stream.firstObject) {
        // A further object is being collected: another one's first piece may be a stray or the real one, which only
        // the piece after it tells, or its length when it is whole and the one collected is not yet known to go on.
        // A piece of an object that began nowhere is foreign.
        bool const isWholeInstead =
            placement.offset == 0 && stream.isObjectHeld && placement.objectLength == chunk.size();
        if (placement.offset == 0 && !isWholeInstead) {
            stream.rivalObject = placement.object;
            stream.rivalLength = placement.objectLength;
            stream.rival.assign(chunk.begin(), chunk.end());
            return std::nullopt;
        }
        // The rival wins if this piece continues it exactly: after a rival of 1400 bytes, the
        // offset has to be 1400.
        if (!isWholeInstead && (!IsPieceOf(stream.rivalObject, stream.rivalLength, placement) ||
                                placement.offset != stream.rival.size() || stream.rival.empty()))
            return std::nullopt;
        // Takes back the losing object's bytes but keeps the first object before them. The walk
        // position must not stay beyond the cut, or boxes of the new object would be skipped.
        stream.boxBuffer.Truncate(stream.objectStart);
        stream.boxesWalked = std::min(stream.boxesWalked, stream.objectStart);
        if (!isWholeInstead)
            stream.boxBuffer.Append(stream.rival);
        stream.objectStartDigest = Digest(isWholeInstead ? chunk : ByteView(stream.rival));
        stream.object = placement.object;
        stream.objectLength = placement.objectLength;
        stream.rival.clear();
        stream.isObjectHeld = false;
    }
    // Here the first object is the current one and the piece is from another, which makes this the
    // start of the second object.
    if (!IsPieceOf(stream.object, stream.objectLength, placement)) {
        if (placement.offset != 0) {
            // Lost its first piece, or strayed from another object: either way it cannot begin the media
            stream.isObjectStartLost = true;
            return std::nullopt;
        }
        // Set once, when the first further object begins; from then on it marks which bytes are
        // compared with repeats.
        if (stream.firstObjectEnd == SIZE_MAX)
            stream.firstObjectEnd = stream.boxBuffer.GetSize();
        stream.object = placement.object;
        stream.objectLength = placement.objectLength;
        stream.objectStart = stream.boxBuffer.GetSize();
        stream.objectStartDigest = Digest(chunk);
    }
    // With objectStart 1000 and 3400 bytes in the buffer, 2400 are expected. A piece of 1000 bytes
    // at offset 2000 overlaps by 400, and its last 600 are returned.
    size_t const expected = stream.boxBuffer.GetSize() - stream.objectStart;
    // A hole ahead of the media data cannot be filled later, because the boxes are read as one
    // unbroken run.
    if (placement.offset > expected) {
        Qen::MyPrintf("Program %s stream %u: Drop the segment, which lost %llu bytes ahead of its media data.",
                      stream.service.c_str(), stream.streamId,
                      static_cast<unsigned long long>(placement.offset - expected));
        AbandonSegment(stream);
        return std::nullopt;
    }
    if (placement.offset + chunk.size() <= expected) // a copy
        return std::nullopt;
    return chunk.subspan(expected - placement.offset);
}

void BmffContainer::CollectMediaInfoData(BmffData_t& stream, ByteView piece, MediaPlacement_t const& placement)
{
    bool const isInObject = placement.kind == MediaPlacement_t::Kind_e::InObject;
    if (stream.isObjectHeld && isInObject && IsPieceOf(stream.object, stream.objectLength, placement) &&
        placement.offset != 0) {
        // The object goes on, so its first piece was its own
        ReleaseHeldObject(stream);
        // The released first piece may have completed the boxes, in which case this piece is
        // already media data.
        if (stream.state == BmffData_t::State_e::AwaitingMedia)
            CollectMedia(stream, piece, false, placement);
        // Only if the boxes are still incomplete does the piece go on to be appended below.
        if (stream.state != BmffData_t::State_e::AwaitingBoxes)
            return;
    }
    std::optional<ByteView> const fresh = NewBytesOfObject(stream, piece, placement);
    if (!fresh)
        return;
    ByteView const chunk = *fresh;
    // The buffer may take less than the whole chunk; the remainder is handed on, as it may be
    // media data.
    size_t const taken = stream.boxBuffer.Append(chunk);
    // The first piece of a longer further object is kept back without looking for boxes until
    // another piece confirms it. Once the state has moved on to media, a stray could no longer be
    // replaced by its rival. An object of unknown length is not held.
    if (isInObject && placement.offset == 0 && stream.object != stream.firstObject && taken == chunk.size() &&
        placement.objectLength > chunk.size()) {
        stream.isObjectHeld = true;
        return;
    }
    CompleteBoxes(stream, chunk.subspan(taken));
}

void BmffContainer::ReleaseHeldObject(BmffData_t& stream)
{
    stream.isObjectHeld = false;
    CompleteBoxes(stream, {});
}

// Looks for the start of the media data and, once it is found, parses the boxes and moves the
// stream on to collecting media. `rest` is what the box buffer could not take.
void BmffContainer::CompleteBoxes(BmffData_t& stream, ByteView rest)
{
    ByteSlice const collected = stream.boxBuffer.GetData();
    if (!m_Parser->FindMdatBox(collected, stream.boxesWalked)) {
        // The buffer is full and the media data has not begun, so the boxes can never be
        // completed.
        if (!rest.empty())
            AbandonSegment(stream);
        return;
    }

    // One parser serves all streams; what it read for another must not leak into this one.
    m_Parser->Reset();
    ByteSlice const media = m_Parser->ExtractMdatBox(collected);
    if (!ParseBoxes(stream, collected)) {
        AbandonSegment(stream);
        return;
    }
    ScheduleLicenseWork(stream);

    stream.state = BmffData_t::State_e::AwaitingMedia;
    stream.mdatSize = m_Parser->GetMediaDataBoxSize();
    size_t const mediaCollected = media.empty() ? 0 : static_cast<size_t>(collected.end() - media.begin());
    // The media data's offset within its object. With 5000 bytes collected, 800 of them media, and
    // an object that starts at 1200, it is 3000; a piece at offset 3500 of that object then
    // belongs at media position 500.
    stream.mdatStart = collected.size() - mediaCollected - stream.objectStart;
    if (stream.oooActive) {
        // Pieces that say where they lie make samples that are whole as far as they came, and those that come later
        // find their places. Pieces that do not are taken for all the media data once the next segment begins.
        bool const arePlaced = std::ranges::all_of(stream.earlyPieces, [](auto const& piece) {
            return piece.first.kind == MediaPlacement_t::Kind_e::InSample;
        });
        PlaceEarlyMedia(stream);
        if (arePlaced) {
            stream.oooActive = false;
            PublishMedia(stream);
        }
        return;
    }
    if (std::exchange(stream.isReportedOutOfOrder, false)) {
        // Early media data that was never followed by its boxes was that of a segment whose boxes were lost.
        m_OoodModeListeners(stream.program, stream.streamId, false);
    }
    // The media data's start lies in what was collected, and in no piece before the one that completed the boxes
    CollectMedia(stream, ByteView(collected).last(mediaCollected), false, {});
    // The call above may have finished or abandoned the segment, hence the second look at the
    // state.
    if (!rest.empty() && stream.state == BmffData_t::State_e::AwaitingMedia)
        CollectMedia(stream, rest, false, {});
}

// Copies what the boxes say into the stream, since the parser is reused for others, and settles
// the segment's time. Fails without a movie fragment; the other boxes may be absent.
bool BmffContainer::ParseBoxes(BmffData_t& stream, ByteSlice const& boxes)
{
    using CodecType_e = BmffParser::CodecType_e;
    using MediaKind_e = BmffData_t::MediaKind_e;

    BmffParser& parser = *m_Parser;
    if (!parser.ParseTencBox(boxes))
        parser.ParseSeigBox(boxes);
    parser.ParseMoovBox(boxes);
    parser.ParseSidxBox(boxes);
    if (!parser.ParseMoofBox(boxes))
        return false;

    stream.codecType = parser.GetCodecType();
    if (stream.codecType != CodecType_e::None)
        stream.mediaKind = stream.codecType == CodecType_e::Hevc ? MediaKind_e::Video : MediaKind_e::Audio;
    else
        stream.mediaKind = parser.MayBeTimedText() ? MediaKind_e::TimedText : MediaKind_e::None;

    stream.timescale = parser.GetSampleTimescale();
    stream.trunSamples = parser.GetTrunSampleVec();
    // Holds one entry more than there are samples: sizes 500, 300 and 200 give 0, 500, 800 and
    // 1000. Entry i + 1 is thus the end of sample i, for the last one too.
    stream.sampleStarts.assign(1, 0);
    for (auto const& sample : stream.trunSamples)
        stream.sampleStarts.push_back(stream.sampleStarts.back() + sample.size);
    stream.defaultDuration = parser.GetDefaultAuDuration();
    stream.isAwaitingTime = false;
    // Values from TIME_FOLLOWS up are markers and not times.
    bool const isCarrierTime = stream.timeUs != 0 && stream.timeUs < TIME_FOLLOWS;
    // A decode time in the boxes goes before any from outside; zero counts as not given.
    if (parser.GetMediaDecodeTime() != 0) {
        stream.decodeTime = parser.GetMediaDecodeTime();
        stream.decodeFraction = 0;
        stream.isTimeKnown = true;
    } else if (stream.ntpTime != 0 || isCarrierTime) {
        TimeSegment(stream);
        stream.isTimeKnown = true;
    } else if (stream.timeUs == TIME_TO_COME || (stream.timeUs == TIME_FOLLOWS && !stream.isTimeKnown)) {
        stream.isAwaitingTime = true;
        stream.isTimeKnown = false;
    } // otherwise it goes on from the segment before
    stream.sampleRate = parser.GetAudioSampleRate();
    stream.channelCount = parser.GetChannelCount();
    stream.parameterSets = parser.GetNalUnits();
    stream.keyId = parser.GetSubsampleKeyId();
    stream.decryptionSamples = Translate(parser.GetSencSampleVec());
    return true;
}

/// The time is that at which the first sample in presentation order presents. It is kept exactly, to be rounded once.
void BmffContainer::TimeSegment(BmffData_t& stream)
{
    __extension__ using Wide = unsigned __int128;
    constexpr Wide NTP_SECOND = Wide{1} << 32;
    Wide const time = stream.ntpTime != 0 ? Wide{stream.ntpTime} : Wide{stream.timeUs};
    // An NTP time counts in 2^-32 of a second, the carrier's in microseconds.
    Wide const second = stream.ntpTime != 0 ? NTP_SECOND : 1'000'000;
    Wide const units = time * stream.timescale;
    auto const presentation = static_cast<uint64_t>(units / second);
    // What the division leaves, in 2^-32 of a unit: 1,000,010 microseconds at a timescale of 48000
    // are 48000.48 units, stored as 48000 and a fraction of about 0.48 * 2^32.
    stream.decodeFraction = static_cast<uint32_t>(units % second * NTP_SECOND / second);

    int64_t const lead = FirstPresentation(stream.trunSamples, stream.defaultDuration);
    // The first sample would be decoded before time zero, which an unsigned time cannot hold, so
    // it starts at zero.
    if (lead > 0 && presentation < static_cast<uint64_t>(lead)) {
        stream.decodeTime = 0;
        stream.decodeFraction = 0;
    } else {
        // Unsigned wrapping makes this right for a negative lead too: 135000 with a lead of 3000
        // gives 132000, and with -500 it gives 135500.
        stream.decodeTime = presentation - static_cast<uint64_t>(lead);
    }
}

// Supplies the time of a segment that was begun with a marker instead of a time. Depending on how
// far the segment has come, the time is ignored, kept for ParseBoxes, or used at once to publish
// the samples that waited for it.
void BmffContainer::SetSegmentTime(std::string const& service, unsigned int streamId, uint64_t ntpTime)
{
    BmffData_t* const stream = FindStream(service, streamId);
    if (!stream || stream->timeUs < TIME_FOLLOWS || ntpTime == 0)
        return;
    bool const isTimed = stream->state == BmffData_t::State_e::AwaitingMedia && !stream->isAwaitingTime;
    // Clears the marker, so a second time for the same segment is turned away above.
    stream->timeUs = 0;
    if (isTimed) // it went on from the segment before
        return;
    stream->ntpTime = ntpTime;
    if (!stream->isAwaitingTime) // its boxes are still to come
        return;
    stream->isAwaitingTime = false;
    stream->isTimeKnown = true;
    TimeSegment(*stream);
    PublishMedia(*stream);
}

void BmffContainer::DropScattered(BmffData_t& stream)
{
    Qen::MyPrintf("Program %s stream %u: Drop the segment, whose media data comes in too many pieces.",
                  stream.service.c_str(), stream.streamId);
    AbandonSegment(stream);
}

/// The pieces that came ahead of the boxes go where they belong; they are published with the next segment.
void BmffContainer::PlaceEarlyMedia(BmffData_t& stream)
{
    ByteSlice const early = stream.earlyMedia.GetData();
    size_t used = 0;
    // The pieces lie in the buffer in the order of this list, so the running sum of sizes finds
    // each one.
    for (auto const& [placement, size] : stream.earlyPieces) {
        PlaceMedia(stream, early.Sub(used, size), true, placement);
        used += size;
    }
    stream.earlyMedia.Clear();
    stream.earlyPieces.clear();
}

// Takes media data once the boxes are known, and publishes whatever samples it completes.
void BmffContainer::CollectMedia(BmffData_t& stream, ByteView chunk, bool isMediaData,
                                 MediaPlacement_t const& placement)
{
    // Still set if early pieces were placed without knowing where they belong. Media data in its
    // regular place shows that the guess was wrong, so they are discarded and the positions go
    // back to the start.
    if (std::exchange(stream.oooActive, false)) {
        Qen::MyPrintf("Program %s stream %d: Drop the data from out-of-order delivery because mdat has payload.",
                      stream.service.c_str(), static_cast<int>(stream.streamId));
        stream.isReportedOutOfOrder = false;
        m_OoodModeListeners(stream.program, stream.streamId, false);
        stream.mediaBuffer.Clear();
        stream.filled.Clear();
        stream.nextPosition = stream.furthestEnd = stream.mediaStart;
    }
    if (stream.mediaKind == BmffData_t::MediaKind_e::None)
        return;
    PlaceMedia(stream, chunk, isMediaData, placement);
    // Each run is a stretch between gaps; the limit bounds the bookkeeping for data that comes
    // badly scattered.
    if (stream.filled.GetRunCount() > MAX_MEDIA_PIECES)
        DropScattered(stream);
    else
        PublishMedia(stream);
}

// Turns the placement into a position in the media data, trims the chunk to the range it may fill,
// and writes it. Positions count from the start of the media data, not of the buffer, whose front
// moves as samples are published.
void BmffContainer::PlaceMedia(BmffData_t& stream, ByteView chunk, bool isMediaData, MediaPlacement_t const& placement)
{
    using Kind_e = MediaPlacement_t::Kind_e;

    // Data without a place of its own continues where the last piece ended.
    size_t position = stream.nextPosition;
    size_t end = SIZE_MAX;
    switch (placement.kind) {
    case Kind_e::Next:
        if (!isMediaData) // boxes may follow the media data
            end = stream.mdatSize;
        break;
    case Kind_e::InObject:
        if (placement.object != stream.object || placement.offset + chunk.size() <= stream.mdatStart)
            return;
        // A piece that straddles the start loses its box bytes: with mdatStart 3000, 1000 bytes at
        // offset 2600 leave 600 for position 0.
        if (placement.offset < stream.mdatStart) {
            chunk = chunk.subspan(stream.mdatStart - placement.offset);
            position = 0;
        } else {
            position = placement.offset - stream.mdatStart;
        }
        end = stream.mdatSize;
        break;
    case Kind_e::InSample:
        if (placement.sample >= stream.trunSamples.size())
            return;
        position = stream.sampleStarts[placement.sample] + placement.offset;
        // Keeps an overlong piece from running into the next sample.
        end = stream.sampleStarts[placement.sample + 1];
        break;
    }
    // Also keeps `end - position` below from wrapping around.
    if (position >= end)
        return;
    chunk = chunk.first(std::min(chunk.size(), end - position));
    stream.nextPosition = position + chunk.size();
    // Tells BuildAccessUnit that data beyond a gap has come. It is updated even for bytes that are
    // then discarded as too late.
    stream.furthestEnd = std::max(stream.furthestEnd, stream.nextPosition);
    if (stream.nextPosition <= stream.mediaStart)
        return;
    // The front of the piece belongs to samples already dealt with: with mediaStart 4000, 500
    // bytes at 3800 lose 200, and 300 are written.
    if (position < stream.mediaStart) {
        chunk = chunk.subspan(stream.mediaStart - position);
        position = stream.mediaStart;
    }
    size_t const taken = stream.mediaBuffer.Write(position - stream.mediaStart, chunk);
    // Counts what the buffer accepted, not what was offered, so that a sample is not taken for
    // whole when its end did not fit.
    stream.filled.Add(position, position + taken);
}

// Passes on what is complete. Timed text is one document and waits for all of its media data;
// audio and video go sample by sample through BuildAccessUnit.
void BmffContainer::PublishMedia(BmffData_t& stream, bool isSegmentOver)
{
    if (stream.mediaKind == BmffData_t::MediaKind_e::TimedText) {
        if (!stream.filled.Covers(0, stream.mdatSize)) {
            if (isSegmentOver)
                Qen::MyPrintf("Program %s stream %u: Drop the timed text, which lost bytes.", stream.service.c_str(),
                              stream.streamId);
            return;
        }
        ByteSlice const document = stream.mediaBuffer.GetData().Sub(0, stream.mdatSize);
        // Other text is ignored, but the segment counts as finished either way.
        if (ContainsText(AsText(document), "<tt"))
            m_TimedTextParser.ReceiveSmpteTt(stream.program, document, stream.timescale);
        ResetBmffData(stream, true);
        return;
    }

    std::unique_lock lock(m_Mutex);
    bool const lacksKey = stream.protection.status.scrambled && !stream.protection.status.keyUsable;
    // Released before anything is published, so that subscribers are not called with the mutex
    // held.
    lock.unlock();
    // Samples that cannot be decrypted are dropped with their segment, and the next one then needs
    // a time of its own.
    if (lacksKey)
        AbandonSegment(stream);
    else if (stream.mediaKind != BmffData_t::MediaKind_e::None)
        BuildAccessUnit(stream, isSegmentOver);
}

// A brand's code is its position in the list counted from 1, so "emsg" gives 1 and "dash" gives 6;
// brands that are not listed share the code 0. Reordering the list changes the codes.
std::set<int> BmffContainer::TranslateCompatibleBrand(std::set<unsigned int> const& brands)
{
    constexpr std::array DASH_BRANDS = {FourCc("emsg"), FourCc("msdh"), FourCc("msix"), FourCc("sims"), FourCc("dsms"),
                                        FourCc("dash"), FourCc("sisx"), FourCc("risx"), FourCc("ssss"), FourCc("lmsg")};
    std::set<int> codes;
    for (unsigned int const brand : brands) {
        auto const known = std::ranges::find(DASH_BRANDS, brand);
        codes.insert(known != DASH_BRANDS.end() ? static_cast<int>(known - DASH_BRANDS.begin()) + 1 : 0);
    }
    return codes;
}

ByteSlice BmffContainer::CutMediaBuffFromMixBuff(ByteSlice const& data, size_t index, size_t length)
{
    // Subtracting instead of adding index and length keeps a huge length from wrapping past the
    // check. An empty cut at the very end is allowed.
    if (!CanCut(index <= data.size() && length <= data.size() - index, __func__, data, index, length))
        return {};
    return data.Sub(index, length);
}

// Returns a new buffer without the given range: cutting 20 bytes at index 30 out of 100 leaves 80,
// bytes 0 to 29 followed by 50 to 99.
ByteSlice BmffContainer::ConstructBoxBuffFromMixBuff(ByteSlice const& data, size_t index, size_t length)
{
    if (!CanCut(index < data.size() && length < data.size() - index, __func__, data, index, length))
        return {};
    ByteSlice result(data.size() - length);
    // The inner copy runs first and returns the place at which the tail has to continue.
    std::copy(data.begin() + index + length, data.end(), std::copy_n(data.begin(), index, result.begin()));
    return result;
}

} // namespace Vyr
