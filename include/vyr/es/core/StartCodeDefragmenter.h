#pragma once

#include <vyr/es/core/Defragmenter.h>
#include <vyr/es/core/StartCodeAccessUnit.h>

#include <optional>

namespace Vyr {

/// Gathers a video stream that is delimited by start codes into access units. A codec says what each start code means.
///
/// A unit is published when the next one begins, or at Drain. It gets the PTS of the last fragment that had one between
/// the previous unit's first start code and its own. Where bytes were lost, the unit in progress ends as at Drain, and
/// what follows is dropped until the next unit begins. Its bytes are a view of a buffer that is
/// written again as soon as the callback returns.
class VYR_API StartCodeDefragmenter : public VideoDefragmenter {
public:
    /// A unit that grows beyond this many bytes is dropped, with a log line.
    static constexpr size_t MAX_AU_SIZE = 5 * 1024 * 1024;

    void PutFragment(Fragment const& fragment) override;
    /// Ends the unit in progress with the bytes that have arrived; what follows is read as a new stream.
    void Drain() override;

protected:
    struct Rules_t {
        char const* name;
        bool zeroByte;    ///< A zero before 00 00 01 belongs to the start code.
        bool keepsLeadIn; ///< What precedes the first unit is published as a unit too...
        size_t minAuSize; ///< ...when, with the start code and head that end it, it is longer than this.
    };

    enum class Role_e {
        Prefix,     ///< Precedes a picture, and so ends the one before.
        FirstSlice, ///< Begins a picture, and opens a unit unless a prefix already has.
        Slice,      ///< Continues a picture.
        Other       ///< Stays with whatever precedes it.
    };

    explicit StartCodeDefragmenter(Rules_t const& rules);

    /// How many of the bytes behind a start code ProcessSc needs, judging by those that have arrived (at least one).
    /// Asked again as more arrive, until the answer is not more than there are.
    virtual size_t GetHeadSize(ByteSlice const& arrived, bool hasZeroByte) const = 0;
    /// The head is never empty, but is shorter than asked for when the next start code comes first.
    virtual Role_e ProcessSc(ByteSlice const& head, bool hasZeroByte) = 0;
    /// Shows all the bytes between two start codes, after ProcessSc has seen their head.
    virtual void ProcessBody(ByteSlice const& /*body*/) {}
    virtual void PublishAu(ByteSlice const& data, Pcr const& pts, StartCodeAccessUnit::Offsets const& offsets) = 0;

private:
    enum class State_e { AwaitingFirstUnit, AwaitingPicture, AwaitingNextUnit, Discarding };

    struct StartCode_t {
        size_t offset = 0;
        size_t bodyOffset = 0;
        Pcr pts; ///< The PTS that was pending when it arrived.
        bool awaitsHead = true;

        bool HasZeroByte() const { return bodyOffset - offset == 4; }
    };

    void EndUnit();
    void EndAtLoss();
    void Scan();
    void BeginStartCode();
    size_t GetHeadEnd() const;
    void ProcessHead(size_t headEnd);
    void StartNewAu(size_t headEnd);
    void DropOversizeAu();
    void DropFront(size_t count);

    Rules_t const m_Rules;
    ByteSlice const m_Buffer;
    size_t m_Fill = 0;
    size_t m_Scanned = 0;                   ///< Every start code that ends before this position has been found.
    std::optional<StartCode_t> m_StartCode; ///< The latest one.
    State_e m_State = State_e::AwaitingFirstUnit;
    StartCodeAccessUnit::Offsets m_Offsets;
    Pcr m_UnitPts;
    Pcr m_PendingPts;
};

} // namespace Vyr
