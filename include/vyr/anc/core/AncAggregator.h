#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/anc/core/AdpContainer.h>
#include <vyr/foundation/format/DisplayFormat.h>

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace Vyr {

/// Files the ancillary packets of several producers by video frame, and hands a frame's packets to the output.
///
/// A line carries one feature: SCTE 104 goes before generic, VPID and HDR packets, and these before captions and
/// teletext. Thread-safe. Insertion listeners run inside GetPackets with the lock held, and must not call back.
class VYR_API AncAggregator {
public:
    using Feature_e = AncPacket_t::AncFeatureType_e;
    using InsertionListener = Qen::CFunctor<void(Feature_e)>;
    /// By line, the features that lost it lately, each with an age that runs down from five seconds.
    using LineConflicts = std::map<uint16_t, std::map<Feature_e, int>>;

    struct LineConfig_t {
        uint32_t line = 0;
        bool useLine = false; ///< Moves the feature's packets to `line`.
        bool enabled = true;  ///< False drops them.
    };

    /// In 90 kHz ticks. A frame this far from the output's time is on another time base, and goes out at once.
    static constexpr uint64_t MAX_SYNC_DELTA = 315'000;
    /// In 90 kHz ticks: how long a conflict is reported.
    static constexpr uint64_t MAX_CONFLICT_DELTA = 450'000;
    static constexpr float TICKS_PER_SECOND = 90'000;
    /// Beyond this the frame next in line is dropped.
    static constexpr size_t MAX_FRAMES = 1024;
    /// Beyond this a frame takes no further packets.
    static constexpr size_t MAX_PACKETS_PER_FRAME = 1024;

    /// A PTS belongs to a frame within half a frame period, or within a quarter if `halveTolerance` is set.
    void Configure(DisplayFormat_e format, bool halveTolerance);
    /// Features without an entry keep their own line.
    void SetLineConfig(std::map<Feature_e, LineConfig_t> const& config);

    /// The listener is called for each packet that GetPackets returns.
    void SubscribeAncInsertion(InsertionListener const& listener) { m_InsertionListeners.Subscribe(listener); }
    void UnsubscribeAncInsertion(InsertionListener const& listener) { m_InsertionListeners.Unsubscribe(listener); }

    /// A container without a PTS goes into the frame after the one last asked for. OP-47 is taken only for HD and UHD
    /// formats, and SMPTE ST 2031 only for SD.
    void PutFrame(AdpContainer const& container);
    /// The packets of the video frame shown at `pts`, by ascending line. Earlier frames are dropped. Call it once for
    /// each video frame.
    std::vector<AncPacket_t> GetPackets(Pcr const& pts);

    LineConflicts GetLineConflicts() const;
    /// Forgets the frames and the conflicts.
    void Clear();

private:
    using Lines = std::map<uint16_t, std::vector<AncPacket_t>>;

    struct AncFrame_t {
        Pcr pts;
        Lines lines;
        size_t packetCount = 0;
    };

    bool Admits(Feature_e feature) const;
    AncFrame_t& FindOrInsertFrame(Pcr const& pts);
    void Merge(AncFrame_t& frame, uint16_t line, std::vector<AncPacket_t> packets);
    void AgeConflicts();
    bool AdvanceTo(Pcr const& pts);

    mutable std::mutex m_Mutex;
    DisplayFormat_e m_Format = DisplayFormat_e::Unknown;
    Pcr m_Tolerance{0};
    Pcr m_FramePeriod{0};
    Pcr m_ExpectedPts{0};
    std::map<Feature_e, LineConfig_t> m_LineConfig;
    std::list<AncFrame_t> m_Frames;
    LineConflicts m_Conflicts;
    Qen::CDelegate<void(Feature_e)> m_InsertionListeners;
};

} // namespace Vyr
