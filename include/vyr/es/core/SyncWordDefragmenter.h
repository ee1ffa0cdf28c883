#pragma once

#include <vyr/es/core/Defragmenter.h>

#include <array>
#include <cstdint>
#include <optional>

namespace Vyr {

/// Finds the frames of an audio stream that begin with a two-byte sync word and announce their own length.
///
/// A frame is handed to the codec as soon as its last byte is in, in a buffer of its own that subscribers may keep.
/// A refused header costs only its own bytes. The PTS of a fragment goes to the next frame whose sync word completes.
class VYR_API SyncWordDefragmenter : public AudioDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;

protected:
    struct SyncWord_t {
        uint16_t value;
        uint16_t mask; ///< Covers all of the first byte.
    };

    enum class Refusal_e { FirstSyncByte, SecondSyncByte, Header };

    explicit SyncWordDefragmenter(SyncWord_t syncWord) : m_SyncWord(syncWord) {}

    /// Gives the length of the frame that `header` begins, or nothing while it takes more bytes to tell (eight at
    /// most). A length that ends within `header` refuses the frame. `header` is valid during the call only.
    virtual std::optional<size_t> OnHeader(ByteSlice const& header) = 0;
    virtual void OnFrame(ByteSlice const& frame) = 0;
    /// `count` places in a row were found not to begin a frame.
    virtual void OnRefusal(Refusal_e reason, size_t count);

    /// The PTS that arrived before the current frame's sync word completed and that no frame has taken yet, if any.
    Pcr TakePts();
    /// The same, counting all that has arrived up to now.
    Pcr TakeLatestPts();
    /// Gives `pts`, or when that is invalid the time at which the previous frame ended, and notes this frame's end.
    Pcr ContinueTimeline(Pcr const& pts, uint64_t sampleCount, uint32_t sampleRate);
    void BreakTimeline() { m_NextPts.SetInvalid(); }
    /// Forgets the frame in progress and all time stamps.
    void Restart();

private:
    ByteView CollectHeader(ByteView bytes);
    ByteView CollectBody(ByteView bytes);
    bool IsSyncWordAt(size_t position) const;
    void ExamineSyncWord();
    void ExamineHeader();
    void ClaimPendingPts();

    SyncWord_t const m_SyncWord;
    std::array<unsigned char, 8> m_Header{};
    size_t m_HeaderFill = 0;
    ByteSlice m_Frame; ///< Empty until a header is accepted.
    size_t m_FrameFill = 0;
    Pcr m_PendingPts; ///< Of the latest fragment, until a sync word completes.
    Pcr m_FramePts;
    Pcr m_NextPts;
};

} // namespace Vyr
