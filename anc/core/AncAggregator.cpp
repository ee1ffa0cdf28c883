/*
 * Gathers ancillary packets from containers into frames ordered by PTS and hands them out one
 * frame at a time. PutFrame filters a container by feature, finds or makes the frame for its PTS
 * and merges the packets line by line; a line holds one feature, and priority settles a clash.
 * GetPackets ages the recorded clashes, drops late frames and moves the due one to the caller.
 * Both sides share the frame list under one mutex, and the PTS that GetPackets expects next dates
 * containers that come without one.
 */
#include <vyr/anc/core/AncAggregator.h>

#include "anc/core/DisplayRate.h"

#include <vyr/anc/core/Anc.h>

#include <array>

namespace Vyr {
namespace {

/// Conflict ages count in hundredths of a frame, like GetFramesPerSecond.
constexpr int AGE_PER_FRAME = 100;

// The starting age of a conflict. At 2997 it is 2997 for each second of MAX_CONFLICT_DELTA, and
// every call of GetPackets takes 100 off.
int GetFrameCount(DisplayFormat_e format)
{
    constexpr auto SECONDS = static_cast<int>(AncAggregator::MAX_CONFLICT_DELTA / AncAggregator::TICKS_PER_SECOND);
    return SECONDS * static_cast<int>(GetFramesPerSecond(format));
}

// The higher number wins the line. Merge asks for strictly more, so on a tie the feature already
// there stays: SCTE104 (4) displaces CDP (1), but HDR (3) does not displace VPID (3).
int GetPriority(AncPacket_t::AncFeatureType_e feature)
{
    constexpr std::array PRIORITIES = {
        3, // FEATURE_GENERIC
        1, // FEATURE_CDP
        3, // FEATURE_VPID
        3, // FEATURE_HDR
        4, // FEATURE_SCTE104
        1, // FEATURE_OP47
        1, // FEATURE_SMPTE2031
    };
    return feature < PRIORITIES.size() ? PRIORITIES[feature] : 0;
}

uint64_t GetDistance(Pcr const& a, Pcr const& b)
{
    return Pcr::AbsDiff(a, b).GetBase();
}

} // namespace

void AncAggregator::Configure(DisplayFormat_e format, bool halveTolerance)
{
    std::lock_guard const lock(m_Mutex);
    m_Format = format;
    m_Tolerance = Pcr(Anc::GetMaxTolerance(format).GetBase() >> (halveTolerance ? 1 : 0), 0);
    unsigned const rate = GetFramesPerSecond(format);
    // The rate is in hundredths, hence the factor 100: a rate of 2500 gives CLOCK_FREQUENCY / 25.
    m_FramePeriod = Pcr(rate != 0 ? Pcr::CLOCK_FREQUENCY * 100 / rate : 0);
}

void AncAggregator::SetLineConfig(std::map<Feature_e, LineConfig_t> const& config)
{
    std::lock_guard const lock(m_Mutex);
    m_LineConfig = config;
}

void AncAggregator::PutFrame(AdpContainer const& container)
{
    std::lock_guard const lock(m_Mutex);
    auto packets = container.GetAncPackets();
    if (packets.empty() || !Admits(packets.front().feature))
        return;

    Pcr pts = container.GetPts();
    if (!pts.IsValid()) {
        // An SCTE 104 container works out its pre-roll for the time that it is given.
        pts = m_ExpectedPts;
        // The clone leaves the caller's container without a PTS, as it came. The packets are
        // fetched again because SetPts may rebuild them.
        auto const timed = container.Clone();
        timed->SetPts(pts);
        packets = timed->GetAncPackets();
    }

    Lines lines;
    for (auto& packet : packets)
        lines[packet.line].push_back(std::move(packet));
    auto& frame = FindOrInsertFrame(pts);
    for (auto& [line, linePackets] : lines)
        Merge(frame, line, std::move(linePackets));

    // Trimmed only after the merge, since the frame just filled may be the front one and its
    // reference must stay valid until then.
    if (m_Frames.size() > MAX_FRAMES)
        m_Frames.pop_front();
}

std::vector<AncPacket_t> AncAggregator::GetPackets(Pcr const& pts)
{
    std::lock_guard const lock(m_Mutex);
    AgeConflicts();
    // Set before the check for a due frame, so the expected time moves on even when nothing is
    // handed out.
    m_ExpectedPts = pts + m_FramePeriod;
    if (!AdvanceTo(pts))
        return {};

    std::vector<AncPacket_t> result;
    result.reserve(m_Frames.front().packetCount);
    for (auto& [line, packets] : m_Frames.front().lines) {
        // The feature is read from the stored packet, as the source has been moved from. Listeners
        // run with the mutex held.
        for (auto& packet : packets)
            m_InsertionListeners(result.emplace_back(std::move(packet)).feature);
    }
    m_Frames.pop_front();
    return result;
}

AncAggregator::LineConflicts AncAggregator::GetLineConflicts() const
{
    std::lock_guard const lock(m_Mutex);
    return m_Conflicts;
}

void AncAggregator::Clear()
{
    std::lock_guard const lock(m_Mutex);
    m_Frames.clear();
    m_Conflicts.clear();
}

bool AncAggregator::Admits(Feature_e feature) const
{
    if (feature == AncPacket_t::FEATURE_OP47)
        return IsHd(m_Format) || IsUhd(m_Format);
    if (feature == AncPacket_t::FEATURE_SMPTE2031)
        return IsSd(m_Format);
    return feature < AncPacket_t::FEATURE_OP47;
}

// After a jump of the time base the list holds several runs of frames, each in order; a PTS joins the run it is near.
AncAggregator::AncFrame_t& AncAggregator::FindOrInsertFrame(Pcr const& pts)
{
    auto frame = m_Frames.begin();
    for (bool inRun = false; frame != m_Frames.end(); ++frame) {
        // A frame this far from the PTS belongs to another run. Before the near run it is skipped;
        // after it, it marks the place where the new frame goes in as the last of its run. With no
        // near run, the frame is appended to the list.
        if (GetDistance(frame->pts, pts) > MAX_SYNC_DELTA) {
            if (inRun)
                break;
            continue;
        }
        if (pts.IsEarlierThan(frame->pts - m_Tolerance))
            break;
        if (pts.IsSameOrEarlierThan(frame->pts + m_Tolerance))
            return *frame;
        inRun = true;
    }
    return *m_Frames.insert(frame, AncFrame_t{pts});
}

void AncAggregator::Merge(AncFrame_t& frame, uint16_t line, std::vector<AncPacket_t> packets)
{
    auto const feature = packets.front().feature;
    if (auto const config = m_LineConfig.find(feature); config != m_LineConfig.end()) {
        if (!config->second.enabled)
            return;
        if (config->second.useLine)
            line = static_cast<uint16_t>(config->second.line);
    }

    if (auto const held = frame.lines.find(line); held != frame.lines.end()) {
        if (auto const holder = held->second.front().feature; holder != feature) {
            bool const wins = GetPriority(feature) > GetPriority(holder);
            // The loser is recorded whether it is the newcomer or the holder, and a repeated clash
            // sets its age back to the full count.
            m_Conflicts[line][wins ? holder : feature] = GetFrameCount(m_Format);
            if (!wins)
                return;
            frame.packetCount -= held->second.size();
            frame.lines.erase(held);
        }
    }

    for (auto& packet : packets) {
        if (frame.packetCount == MAX_PACKETS_PER_FRAME)
            break;
        packet.line = line;
        frame.lines[line].push_back(std::move(packet));
        ++frame.packetCount;
    }
}

void AncAggregator::AgeConflicts()
{
    for (auto& [line, losers] : m_Conflicts) {
        // Expired entries go before the rest are aged, so an age of 250 becomes 150, 50 and -50
        // and is removed on the fourth call.
        std::erase_if(losers, [](auto const& loser) { return loser.second < 1; });
        for (auto& [feature, age] : losers)
            age -= AGE_PER_FRAME;
    }
    std::erase_if(m_Conflicts, [](auto const& line) { return line.second.empty(); });
}

/// Drops the frames that are too late for `pts`, and tells whether the first one is now due.
bool AncAggregator::AdvanceTo(Pcr const& pts)
{
    if (m_Frames.empty())
        return false;
    uint64_t const distance = GetDistance(m_Frames.front().pts, pts);
    // A frame far from the PTS is from another time base and cannot be judged early or late, so it
    // counts as due and leaves the list instead of blocking it.
    if (distance <= m_Tolerance.GetBase() || distance >= MAX_SYNC_DELTA)
        return true;
    while (!m_Frames.empty() && m_Frames.front().pts.IsEarlierThan(pts - m_Tolerance))
        m_Frames.pop_front();
    return !m_Frames.empty() && m_Frames.front().pts.IsSameOrEarlierThan(pts + m_Tolerance);
}

} // namespace Vyr
