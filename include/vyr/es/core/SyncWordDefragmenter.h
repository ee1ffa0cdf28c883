#pragma once

#include <vyr/es/core/Defragmenter.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace Vyr {

/// Finds the frames of an audio stream that begin with a two-byte sync word and announce their own length.
///
/// A frame is handed to the codec once the sync word of the next frame follows its last byte, in a buffer of its own
/// that subscribers may keep, or at once when it ends where its PES packet's announced length ends. A frame whose end
/// holds no sync word, or one that begins otherwise than the frame itself, is refused, and the search starts again at
/// its second byte, so a damaged length costs only its own frame and foreign data yields none. A refused header costs
/// only its own bytes. Looking again may cost four times the bytes received, so that no input costs more than linear
/// work; beyond that, the bytes of a refused frame are dropped. The PTS of a fragment goes to the next frame whose sync
/// word completes.
class VYR_API SyncWordDefragmenter : public AudioDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;

protected:
    struct SyncWord_t {
        uint16_t value;
        uint16_t mask;   ///< Covers all of the first byte.
        uint16_t steady; ///< The bits of the first two bytes that all frames of a stream share; covers `mask`.
        /// Whether the first frame found after the lock was lost also waits for the next frame's end to hold a sync
        /// word, for a sync word too short to tell on its own.
        bool confirmAfterLoss = false;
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
    void LookAgain(ByteSlice rest);
    void CountPesBytes(Fragment const& fragment);
    ByteView Step(ByteView bytes);
    ByteView CollectHeader(ByteView bytes);
    ByteView CollectBody(ByteView bytes);
    bool IsSyncWordAt(size_t position) const;
    bool IsNextFrameAt(size_t position) const;
    void ExamineSyncWord();
    void ExamineHeader();
    void ClaimPendingPts();
    bool IsHoldingFrame() const { return !m_Frame.empty() && m_FrameFill == m_Frame.size(); }
    void RefuseHeldFrame();
    void RefuseTentativeFrame();
    void LookAgainLater(std::initializer_list<ByteSlice> slices);
    void AcceptHeldFrame();

    SyncWord_t const m_SyncWord;
    std::array<unsigned char, 8> m_Header{};
    size_t m_HeaderFill = 0;
    ByteSlice m_Frame; ///< Empty until a header is accepted; once full, held until the next sync word.
    size_t m_FrameFill = 0;
    ByteSlice m_Tentative; ///< A frame found after the lock was lost, until the next one is accepted.
    bool m_Locked = false;
    std::vector<ByteSlice> m_Rescan; ///< Bytes to look at again, the next at the back.
    uint64_t m_RescanAllowance = 0;  ///< How many bytes of refused frames may still be looked at again.
    static constexpr uint64_t UNKNOWN = UINT64_MAX;
    uint64_t m_PesRemaining = UNKNOWN; ///< Payload bytes of the current PES packet still to come, when announced.
    Pcr m_PendingPts;                  ///< Of the latest fragment, until a sync word completes.
    Pcr m_FramePts;
    Pcr m_NextPts;
};

} // namespace Vyr
