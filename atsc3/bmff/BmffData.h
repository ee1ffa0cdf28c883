#pragma once

#include <vyr/atsc3/bmff/BmffContainer.h>

#include <array>
#include <deque>

namespace Vyr {

/// Bytes collected at the front of a buffer that grows as needed, up to a limit, and is then kept.
class AssemblyBuffer {
public:
    explicit AssemblyBuffer(size_t limit) : m_Limit(limit) {}

    /// Takes what fits, and returns how much that was.
    size_t Append(ByteView bytes)
    {
        size_t const count = std::min(bytes.size(), m_Limit - m_Size);
        if (m_Size + count > m_Storage.size()) {
            ByteSlice larger(std::min(std::bit_ceil(m_Size + count), m_Limit));
            std::copy_n(m_Storage.data(), m_Size, larger.data());
            m_Storage = std::move(larger);
        }
        std::copy_n(bytes.data(), count, m_Storage.data() + m_Size);
        m_Size += count;
        return count;
    }

    /// Takes what fits of bytes that belong at `position`; what lies between the end and there is left as it was.
    size_t Write(size_t position, ByteView bytes)
    {
        if (position >= m_Limit)
            return 0;
        size_t const end = position + std::min(bytes.size(), m_Limit - position);
        if (end > m_Storage.size()) {
            ByteSlice larger(std::min(std::bit_ceil(end), m_Limit));
            std::copy_n(m_Storage.data(), m_Size, larger.data());
            m_Storage = std::move(larger);
        }
        std::copy_n(bytes.data(), end - position, m_Storage.data() + position);
        m_Size = std::max(m_Size, end);
        return end - position;
    }

    void DropFront(size_t count)
    {
        if (count > 0)
            std::copy(m_Storage.data() + count, m_Storage.data() + m_Size, m_Storage.data());
        m_Size -= count;
    }

    void Clear() { m_Size = 0; }
    /// Keeps the first `count` bytes, or all if there are fewer.
    void Truncate(size_t count) { m_Size = std::min(m_Size, count); }
    size_t GetSize() const { return m_Size; }
    ByteSlice GetData() const { return m_Storage.Sub(0, m_Size); }

private:
    ByteSlice m_Storage;
    size_t m_Size = 0;
    size_t m_Limit;
};

/// Which positions of a range have been filled, as a few runs.
class FilledRuns {
public:
    void Add(size_t begin, size_t end)
    {
        if (begin >= end)
            return;
        auto at = std::ranges::lower_bound(m_Runs, begin, {}, &std::pair<size_t, size_t>::second);
        if (at == m_Runs.end() || end < at->first) {
            m_Runs.insert(at, {begin, end});
            return;
        }
        at->first = std::min(at->first, begin);
        at->second = std::max(at->second, end);
        auto const last = std::find_if(at + 1, m_Runs.end(), [&](auto const& run) { return run.first > at->second; });
        if (last != at + 1) {
            at->second = std::max(at->second, (last - 1)->second);
            m_Runs.erase(at + 1, last);
        }
    }

    bool Covers(size_t begin, size_t end) const
    {
        if (begin >= end)
            return true;
        auto const at = std::ranges::upper_bound(m_Runs, begin, {}, &std::pair<size_t, size_t>::second);
        return at != m_Runs.end() && at->first <= begin && end <= at->second;
    }

    /// Forgets what lies before `position`.
    void DropBefore(size_t position)
    {
        std::erase_if(m_Runs, [&](auto const& run) { return run.second <= position; });
    }

    void Clear() { m_Runs.clear(); }
    size_t GetRunCount() const { return m_Runs.size(); }

private:
    std::vector<std::pair<size_t, size_t>> m_Runs;
};

/// One stream, and the segment of it that is arriving.
struct BmffContainer::BmffData_t {
    enum class State_e { AwaitingBoxes, AwaitingMedia, AwaitingFtyp };
    enum class MediaKind_e { None, Audio, Video, TimedText };

    /// Shared with the scheduler's and the decryptor's threads, under the container's mutex.
    struct Protection_t {
        std::string licenseUrl;
        std::string pssh;
        /// Samples are decrypted in this session, until `latestSession` takes over with the next segment.
        std::string session;
        std::string latestSession;
        std::deque<std::string> sessionsToClose;
        bool renewalScheduled = false;
        Atsc3Decryptor::DescramblingStatus_t status;

        /// Queues both sessions for closing.
        void RetireSessions();
    };

    std::string const service;
    unsigned int const program;
    unsigned int const streamId;
    /// The container's count of segments when this one began.
    uint64_t segmentNumber = 0;

    State_e state = State_e::AwaitingFtyp;
    MediaKind_e mediaKind = MediaKind_e::None;
    BmffParser::CodecType_e codecType = BmffParser::CodecType_e::None;
    std::set<int> brands{};

    AssemblyBuffer boxBuffer{MAX_BOX_SIZE};
    /// Where the boxes of `boxBuffer` that are whole and come before the media data end.
    size_t boxesWalked = 0;
    /// The delivery object that arrives, and where its first byte lies in `boxBuffer`, as long as it is collected.
    uint64_t object = 0;
    size_t objectStart = 0;
    /// The length of `object` that its first piece gave, or 0.
    uint64_t objectLength = 0;
    /// Of the first piece of `object`, once that is not the first object, which tells a copy of that piece from the
    /// first piece of an object that a sender numbered anew.
    uint64_t objectStartDigest = 0;
    /// The same of the media objects of the last segments, a copy of whose first piece, however late, is no media of
    /// a later one; the next to be replaced.
    std::array<uint64_t, 32> earlierMediaDigests{};
    size_t nextEarlierMedia = 0;
    /// The object that began the segment, and where it ends in `boxBuffer` once another follows it.
    uint64_t firstObject = 0;
    size_t firstObjectEnd = SIZE_MAX;
    /// The first piece of yet another object that came while `object` was collected: a stray, unless that object goes
    /// on where the piece ends, which makes it the media object and `object` the stray.
    uint64_t rivalObject = 0;
    uint64_t rivalLength = 0;
    std::vector<unsigned char> rival{};
    /// The further object has come only in its first piece, which falls short of the length that its carrier gave:
    /// until the object goes on, or another comes whole, that piece may be a stray, and its boxes wait.
    bool isObjectHeld = false;
    /// A piece of an object whose first piece never came was refused while the boxes were awaited.
    bool isObjectStartLost = false;
    /// The object in which the first object's bytes came again from its start, and how far: a copy, or the start of
    /// the next segment, which the first piece of a further object tells, or other bytes in that object.
    uint64_t repeatObject = 0;
    size_t repeatEnd = 0;
    /// The segment before ended whole, and `boxBuffer` keeps its first object, so that copies of it change nothing.
    bool isFirstObjectKept = false;
    /// Where the mdat box's payload begins in that object.
    size_t mdatStart = 0;
    /// The payload of the mdat box from `mediaStart` (the start of `nextSample`) on; positions are in the payload.
    AssemblyBuffer mediaBuffer{MAX_AU_SIZE};
    size_t mediaStart = 0;
    size_t mdatSize = 0;
    FilledRuns filled;
    /// The end of the piece placed last, and the furthest end of any.
    size_t nextPosition = 0;
    size_t furthestEnd = 0;
    /// The media data is coming ahead of the boxes. Until they are in, its pieces wait in `earlyMedia`, one after the
    /// other.
    bool oooActive = false;
    /// The listeners were last told that the stream's media data comes ahead of its boxes.
    bool isReportedOutOfOrder = false;
    AssemblyBuffer earlyMedia{MAX_AU_SIZE};
    std::vector<std::pair<MediaPlacement_t, size_t>> earlyPieces{};

    std::vector<BmffParser::TrunSample_t> trunSamples{};
    /// Where each sample begins in the mdat box's payload, and where the last ends.
    std::vector<size_t> sampleStarts{};
    size_t nextSample = 0;
    /// Of `nextSample`.
    uint64_t decodeTime = 0;
    uint64_t timeUs = 0;
    /// The same in NTP form, seconds and 2^-32 of them, from SetSegmentTime; 0 for none.
    uint64_t ntpTime = 0;
    /// What the decoding times lie beyond their whole units of the timescale, in 2^-32 of one.
    uint32_t decodeFraction = 0;
    /// The segment's samples wait for its time.
    bool isAwaitingTime = false;
    /// `decodeTime` is where the segment before ended, each of its samples counted.
    bool isTimeKnown = false;
    uint64_t timescale = 0;
    uint32_t defaultDuration = 0;
    uint32_t sampleRate = 0;
    uint32_t channelCount = 0;
    ByteSlice parameterSets{};

    std::vector<DecryptionSample_t> decryptionSamples{};
    std::vector<unsigned char> keyId{};
    Protection_t protection{};
    Qen::CSchedule::CEvent licenseCheck{};
    /// The scheduler has been given this record, and must rest while it is removed.
    bool isKnownToScheduler = false;
};

} // namespace Vyr
