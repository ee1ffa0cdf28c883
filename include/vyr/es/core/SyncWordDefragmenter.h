#pragma once

#include <vyr/es/core/Defragmenter.h>

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

namespace Vyr {

/// Finds the frames of an audio stream that begin with a two-byte sync word and announce their own length.
///
/// A frame is handed to the codec once the header of the next frame follows its last byte and agrees with it in every
/// field that cannot change within a stream, in a buffer of its own that subscribers may keep. It is handed on at once
/// when it began in a PES packet and ends where that packet's announced length ends, and at Drain, if it agrees so with
/// the frame before it; the only frame of a stream comes out at Drain when its PES packet began with it. A frame whose
/// end holds no such header, or one that begins otherwise than the frame itself, is refused, and the search starts
/// again at its second byte, so a damaged length costs only its own frame and foreign data yields none; Drain looks so
/// at the bytes of an unfinished frame. A refused header costs only its first byte. Looking again may cost four times
/// the bytes received, so that no input costs more than linear work; beyond that, the bytes of a refused frame are
/// dropped. A frame takes the PTS of the PES packet in which its first byte came (ISO/IEC 13818-1, 2.4.3.7), however
/// often its bytes are looked at, unless a frame before it began in that packet too, even a damaged one; a PTS whose
/// packet began no frame goes to the next frame. Bytes between two frames that no frame accounts for, as when a sync
/// word is damaged, held as many frames as the mean size of a unit fits in them, rounded; where frames vary in size,
/// that count is an estimate. Where a PES packet began among them, its PTS was that of the first of them that began in
/// it. Where packets begin with frames, as in most streams, unless more of those seen lately began inside one, the
/// bytes from the packet's start count the frames lost in it, at least one unless they are fewer than a quarter of a
/// unit, as stray bytes are. Elsewhere the timeline tells which frame the PTS was, where it runs on to that PTS, and
/// otherwise where the packet began among them. The frame after them is timed from that PTS plus the frames lost after
/// it, and given the PTS only when none was lost in its PES packet. Without a PES packet among them, it is timed from
/// the timeline. A PES packet's length counts only where a fragment ends on it: bytes that run on past it, or a PES
/// packet that begins before it, say that bytes were lost unseen.
///
/// Where bytes were lost before a fragment (Fragment::FollowsLoss), nothing is joined across the gap: the bytes before
/// it are read as at Drain, and the length of the PES packet that was open is forgotten. How many frames went is not
/// known, so no time runs on across the gap: until a frame is taken, as at the start, a frame takes the PTS only of a
/// PES packet that began too few bytes before it to hold another frame whole, under seven eighths of a frame, so that
/// it is the first to begin there (ISO/IEC 13818-1, 2.4.3.7); otherwise it and the frames after it have none, up to the
/// next PES packet with a PTS. A frame that
/// differs from the one before in the fields that cannot change begins another stream, and is timed so too.
class VYR_API SyncWordDefragmenter : public AudioDefragmenter {
public:
    void PutFragment(Fragment const& fragment) override;
    /// Hands on a whole frame that is held, as at the end of a PES packet, and the frames that the bytes of an
    /// unfinished one hold; forgets the rest.
    void Drain() override;

protected:
    struct SyncWord_t {
        uint16_t value;
        uint16_t mask; ///< Covers all of the first byte.
        /// The bits of the first bytes that all frames of a stream share; covers `mask`.
        std::array<uint8_t, 8> steady;
        /// Whether the first frame found after the lock was lost also waits for the next frame's end to hold a sync
        /// word, for a sync word too short to tell on its own.
        bool confirmAfterLoss = false;
    };

    enum class Refusal_e { FirstSyncByte, SecondSyncByte, Header };

    explicit SyncWordDefragmenter(SyncWord_t syncWord);

    /// Gives the length of the frame that `header` begins, or nothing while it takes more bytes to tell (eight at
    /// most). A length that ends within `header` refuses the frame. `header` is valid during the call only.
    virtual std::optional<size_t> OnHeader(ByteSlice const& header) = 0;
    virtual void OnFrame(ByteSlice const& frame) = 0;
    /// `count` places in a row were found not to begin a frame.
    virtual void OnRefusal(Refusal_e reason, size_t count);
    /// A frame that began where the last one handed on ended, and as it began, was refused: its time has passed all
    /// the same. `pts` is the one that it took.
    virtual void OnLostFrame(ByteSlice const& /*header*/, Pcr const& /*pts*/) {}
    /// Bytes of the stream were lost after the frames handed on so far: what the codec joins of them ends here.
    virtual void OnLoss() {}

    /// Inside OnFrame, once for each unit that carries a time, at its first frame: the PTS of the last PES packet that
    /// began before that frame, if no earlier frame has taken it and no frame was lost in that packet before it.
    Pcr TakePts();
    /// Gives `pts`, or when that is invalid the time at which the previous frame ended, passing the frames lost before
    /// this one that TakePts counted, and notes this frame's end.
    Pcr ContinueTimeline(Pcr const& pts, uint64_t sampleCount, uint32_t sampleRate);
    /// Lets the time of a frame that was not handed on pass, from `pts` when that is valid.
    void SkipTimeline(Pcr const& pts, uint64_t sampleCount, uint32_t sampleRate);
    void BreakTimeline() { m_NextPts.SetInvalid(); }
    /// Forgets the frame in progress and all time stamps.
    void Restart();

private:
    /// Bytes to look at again, and the place in the stream of the first.
    struct Rescan_t {
        ByteSlice bytes;
        uint64_t position;
    };
    /// The PTS of a PES packet, and the place in the stream of its first payload byte.
    struct Mark_t {
        uint64_t position;
        Pcr pts;
    };

    /// Where the payload of a PES packet that announced its length begins and ends, in the stream.
    struct PesSpan_t {
        uint64_t start;
        uint64_t end;
    };
    /// Frames lost before the unit being timed, and the time of the first when a PES packet gave it.
    struct LostFrames_t {
        Pcr from;
        uint64_t count = 0;
    };

    void EndBytes();
    void AfterLoss();
    void LoseTime();
    bool IsFirstToBegin(Mark_t const& mark) const;
    void LookAgain(Rescan_t rest);
    void CountPesBytes(Fragment const& fragment);
    void ReleaseAgreeingFrame();
    void AddMark(Pcr const& pts);
    void ForgetOldMarks();
    uint64_t GetOldestHeld() const;
    void AddPesEnd(uint64_t end);
    bool EndsPesPacket(uint64_t start, uint64_t end) const;
    /// Whether a PES packet with a PTS began at `position`.
    bool BeginsPesPacket(uint64_t position) const;
    /// Where the first of `bytes`, a tail of the bytes being read, lies in the stream.
    uint64_t PositionOf(ByteView bytes) const { return m_SourceEnd - bytes.size(); }
    ByteView Step(ByteView bytes);
    ByteView CollectHeader(ByteView bytes);
    ByteView CollectBody(ByteView bytes);
    bool IsSyncWordAt(size_t position) const;
    /// Whether the first `count` bytes of both, or all of the shorter, agree in the fields that cannot change.
    bool Agree(ByteView first, ByteView second, size_t count) const;
    /// The same for the byte at `index`, which agrees when either is shorter.
    bool AgreeAt(ByteView first, ByteView second, size_t index) const
    {
        return index >= first.size() || index >= second.size() ||
               ((first[index] ^ second[index]) & m_SyncWord.steady[index]) == 0;
    }
    void ExamineSyncWord();
    void ExamineHeader();
    bool IsHoldingFrame() const { return !m_Frame.empty() && m_FrameFill == m_Frame.size(); }
    void Take(ByteSlice const& frame, uint64_t position);
    void RefuseHeldFrame();
    void RefuseTentativeFrame();
    void LookAgainLater(std::initializer_list<Rescan_t> slices);
    void AcceptHeldFrame();
    std::optional<Mark_t> TakeMark();
    void MeasureUnit();
    uint64_t CountLostFrames(std::optional<Mark_t> const& mark) const;
    /// The running mean of a unit's size, or the last frame's before there is one.
    uint64_t GetUnitSize() const;
    /// How many units `bytes` held, at the mean size of a unit, rounded.
    uint64_t CountUnits(uint64_t bytes) const;
    /// Notes the end of a unit that begins at `start`, which is taken by value, as it may be the timeline itself.
    Pcr Extend(Pcr start, uint64_t sampleCount, uint32_t sampleRate);

    SyncWord_t const m_SyncWord;
    size_t const m_SteadySize; ///< How many of the first bytes hold steady fields: two at least.
    std::array<unsigned char, 8> m_Header{};
    size_t m_HeaderFill = 0;
    ByteSlice m_Frame; ///< Empty until a header is accepted; once full, held until the next sync word.
    size_t m_FrameFill = 0;
    ByteSlice m_Tentative; ///< A frame found after the lock was lost, until the next one is accepted.
    bool m_Locked = false;
    std::vector<Rescan_t> m_Rescan; ///< The next at the back.
    uint64_t m_RescanAllowance = 0; ///< How many bytes of refused frames may still be looked at again.
    static constexpr uint64_t UNKNOWN = UINT64_MAX;
    uint64_t m_PesRemaining = UNKNOWN; ///< Payload bytes of the current PES packet still to come, when announced.

    // Places in the stream, counted in bytes from the first received.
    uint64_t m_Received = 0;
    uint64_t m_SourceEnd = 0; ///< Of the bytes being read.
    uint64_t m_FragmentStart = 0;
    uint64_t m_PesStart = 0; ///< Of the current PES packet's payload.
    uint64_t m_HeaderStart = 0;
    uint64_t m_FrameStart = 0;
    uint64_t m_TentativeStart = 0;
    uint64_t m_UnitStart = 0; ///< Of the frame in OnHeader or OnFrame.
    uint64_t m_TakenEnd = UNKNOWN;
    std::array<unsigned char, 8> m_TakenHeader{}; ///< Of the last frame handed on, while m_TakenEnd is known.

    /// Where the bytes begin whose time no frame has accounted for: the end of the last frame taken, or the start of
    /// the last one refused after it, whose time has passed.
    uint64_t m_AccountedEnd = UNKNOWN;
    bool m_AccountedByLostFrame = false;
    uint64_t m_LastUnitStart = UNKNOWN; ///< Of the last unit timed, when all frames since were taken.
    uint64_t m_MeanUnitSize16 = 0;      ///< Sixteen times the running mean of the bytes from one unit to the next.
    size_t m_LastFrameSize = 0;         ///< Of the frame taken before the one in OnFrame.
    LostFrames_t m_Lost;                ///< Before the unit that TakePts gave a time.
    /// Up for each PES packet seen to begin with a frame, down for each that began inside one, within two of zero.
    int m_PesAlignment = 0;
    /// From the start, or a loss of bytes, until a frame is taken: no time runs on from before, and nothing tells what
    /// the bytes before the first frame held.
    bool m_IsTimeLost = true;

    std::deque<Mark_t> m_Marks;      ///< In stream order; none before the first that a frame may still take.
    std::deque<PesSpan_t> m_PesEnds; ///< In stream order; none that ends before the bytes held.
    Pcr m_NextPts;
    uint64_t m_FrameDuration = 0; ///< Of the last frame on the timeline, at 90 kHz.
};

} // namespace Vyr
