#pragma once

#include <vyr/atsc3/bmff/BmffContainer.h>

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

    void DropFront(size_t count)
    {
        if (count > 0)
            std::copy(m_Storage.data() + count, m_Storage.data() + m_Size, m_Storage.data());
        m_Size -= count;
    }

    void Clear() { m_Size = 0; }
    size_t GetSize() const { return m_Size; }
    ByteSlice GetData() const { return m_Storage.Sub(0, m_Size); }

private:
    ByteSlice m_Storage;
    size_t m_Size = 0;
    size_t m_Limit;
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
    /// From the start of `nextSample` on.
    AssemblyBuffer mediaBuffer{MAX_AU_SIZE};
    /// How much of the mdat box's payload is still to come.
    size_t mdatBytesLeft = 0;
    /// The media data came ahead of the boxes, and is published when the next segment shows that it was all.
    bool oooActive = false;

    std::vector<BmffParser::TrunSample_t> trunSamples{};
    size_t nextSample = 0;
    /// Of `nextSample`.
    uint64_t decodeTime = 0;
    uint64_t timeUs = 0;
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
