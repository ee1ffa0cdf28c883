#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <deque>

namespace Vyr {

/// The identifier of the RTP header extension in which a frame's side data travels, piece by piece, under the frame's
/// timestamp. The final piece is filled up to whole words with zeros, which the receiver cannot tell from data.
struct FrameInfoExtension {
    static constexpr size_t MAX_PIECES = 256;

    uint8_t index = 0;
    bool isFirst = false;
    bool isFinal = false;

    static constexpr FrameInfoExtension FromId(uint16_t id)
    {
        return {static_cast<uint8_t>(id >> 8), (id & 2) != 0, (id & 1) != 0};
    }
    constexpr uint16_t GetId() const { return static_cast<uint16_t>(index << 8 | isFirst << 1 | isFinal); }
};

/// Joins the pieces of side data, and keeps the results until their frames are complete. Not thread-safe.
class VYR_API FrameInfoAssembler {
public:
    /// A piece that would make the side data this long is left out.
    static constexpr size_t CAPACITY = 1 << 20;
    /// Beyond this, the side data that has waited longest for its frame is dropped.
    static constexpr size_t MAX_WAITING_FRAMES = 32;

    /// Side data that lacks a piece is dropped.
    void ProcessExtension(uint16_t id, ByteView piece, uint32_t rtpTimestamp);
    /// Empty when there is none.
    ByteSlice Take(uint32_t rtpTimestamp);

private:
    struct Complete_t {
        uint32_t rtpTimestamp;
        ByteSlice data;
    };

    void Append(ByteView piece);
    void Keep(uint32_t rtpTimestamp);

    ByteSlice m_Buffer{CAPACITY};
    size_t m_Length = 0;
    uint8_t m_LastPieceIndex = 0;
    bool m_IsAssembling = false;
    std::deque<Complete_t> m_Complete;
};

} // namespace Vyr
