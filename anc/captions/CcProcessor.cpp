/*
 * Turns caption packets that may arrive out of order into CDPs in PTS order, each in an ancillary
 * packet, and passes the raw captions to subtitle listeners. ReceiveCcPacket holds packets sorted
 * by PTS until enough are waiting; the earliest then goes to the subtitle queue, its constructs
 * join one queue per caption kind, and SendCdp draws a fixed number from those for the frame rate.
 * SetVideoCodecInfo only marks the setup as stale, and the next caption packet with data renews
 * it. A separate thread empties the subtitle queue.
 */
#include <vyr/anc/captions/CcProcessor.h>

#include <qen/Log.h>
#include <vyr/anc/core/Anc.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <numeric>
#include <optional>

namespace Vyr {
namespace {

using Construct = CcPacket_t::CaptionData_t;

// The number of packets held before one goes out. Each output that comes out of order raises it:
// 5, 7, 9, 11, 13.
constexpr size_t INITIAL_DEPTH = 5;
constexpr size_t DEPTH_STEP = 2;
constexpr size_t MAX_DEPTH = 13;
/// A step of the PTS beyond this many half frames is no reordering.
constexpr uint64_t JUMP_IN_TOLERANCES = 22;

constexpr size_t SUBTITLE_QUEUE_SIZE = 100;
constexpr uint32_t SUBTITLE_TIMEOUT_MS = 2000;

// What one frame's CDP carries: ccCount constructs, of which the first cea608Count are for
// CEA-608. At 30 frames a second that is 2 and then 18 for DTVCC.
struct Rate_t {
    DisplayFormat_e format;
    unsigned ccCount;
    unsigned cea608Count;
    /// Interlaced video may bring a packet of half the size with each field.
    bool mayComePerField = false;
};

/// Indexed by AncCommon::FrameRate_e.
constexpr Rate_t RATES[] = {
    {DisplayFormat_e::Unknown, 0, 0},
    {DisplayFormat_e::Hd1080p2398, 25, 3},
    {DisplayFormat_e::Hd1080p24, 25, 3},
    {DisplayFormat_e::Hd1080p25, 24, 0, true},
    {DisplayFormat_e::Hd1080p2997, 20, 2, true},
    {DisplayFormat_e::Hd1080p30, 20, 2, true},
    {DisplayFormat_e::Hd1080p50, 12, 0},
    {DisplayFormat_e::Hd1080p5994, 10, 1},
    {DisplayFormat_e::Hd1080p60, 10, 1},
};

/// For CEA-608 field 1, field 2 and DTVCC.
constexpr Construct PADDING[] = {{0xFC, 0x80, 0x80}, {0xFD, 0x80, 0x80}, {0xFA, 0x00, 0x00}};

bool IsLater(Pcr const& a, Pcr const& b)
{
    // False when either PTS is invalid, so a packet without a PTS never raises the depth.
    return a.IsValid() && b.IsValid() && a.IsLaterThan(b);
}

AdpContainer CovertCcDataToAncPacket(Pcr const& pts, ByteView cdp)
{
    return {pts, {AncCommon::BuildPacket(AncPacket_t::FEATURE_CDP, pts, cdp)}};
}

} // namespace

CcProcessor::CcProcessor()
    : m_Depth(INITIAL_DEPTH),
      m_Subtitles(SUBTITLE_QUEUE_SIZE),
      m_Thread({this, &CcProcessor::SendSubtitlePesData}, "VYR-SendSubtitlePesData")
{
    m_Thread.Run();
}

CcProcessor::~CcProcessor()
{
    m_Thread.Cancel();
}

void CcProcessor::SetVideoCodecInfo(VideoCodecInfo_t const& info)
{
    m_FrameRate = AncCommon::GetFrameRate(info.picture.frameRateNumerator, info.picture.frameRateDenominator);
    // Cleared after the rate is stored, so that a ReceiveCcPacket which finds it false reads the
    // new rate.
    m_IsConfigured = false;
}

void CcProcessor::ReceiveCcPacket(CcPacket_t const& packet)
{
    if (packet.data.empty())
        return;
    if (!m_IsConfigured.exchange(true))
        UpdateCodecInfo(packet.GetCount());

    if (packet.pts.IsValid() && m_LastInputPts.IsValid() &&
        Pcr::AbsDiff(packet.pts, m_LastInputPts).GetBase() > m_JumpThreshold)
        RestartAfterJump();
    m_LastInputPts = packet.pts;

    Hold(packet);
    if (m_Held.size() >= m_Depth)
        OutputEarliest();
}

void CcProcessor::UpdateCodecInfo(unsigned inputCcCount)
{
    for (auto& queue : m_Constructs)
        queue.clear();
    auto const frameRate = m_FrameRate.load();
    auto const& rate = RATES[static_cast<size_t>(frameRate)];
    // At 25 frames a second, a first packet of 12 constructs is half of 24, so each CDP gets 12 as
    // well.
    unsigned const packetsPerFrame = rate.mayComePerField && 2 * inputCcCount == rate.ccCount ? 2 : 1;
    m_Budget = {frameRate, rate.ccCount / packetsPerFrame, rate.cea608Count / packetsPerFrame};
    m_JumpThreshold = JUMP_IN_TOLERANCES * (Anc::GetMaxTolerance(rate.format).GetBase() / packetsPerFrame);
}

void CcProcessor::RestartAfterJump()
{
    // Without a frame rate every step is a jump, and a CDP would have no room for captions.
    if (m_Budget.frameRate == AncCommon::FrameRate_e::Unknown)
        m_Held.clear();
    // Flushed before the depth is reset, since OutputEarliest may raise it.
    while (!m_Held.empty())
        OutputEarliest();
    m_Depth = INITIAL_DEPTH;
    // Otherwise a step back in time would count as reordering and deepen the queue.
    m_LastOutputPts.SetInvalid();
}

// Packets with one PTS stay in their order of arrival, since a DTVCC packet may run through several of them.
void CcProcessor::Hold(CcPacket_t const& packet)
{
    // A packet without a PTS keeps the position of the last one that had it, and so stays behind
    // it.
    if (packet.pts.IsValid())
        m_LastPosition = packet.pts;
    auto place = m_Held.end();
    while (place != m_Held.begin() && IsLater(std::prev(place)->position, m_LastPosition))
        --place;
    m_Held.insert(place, {{packet.pts, packet.data.Clone()}, m_LastPosition});
}

void CcProcessor::OutputEarliest()
{
    auto const packet = std::move(m_Held.front().packet);
    m_Held.erase(m_Held.begin());
    if (IsLater(m_LastOutputPts, packet.pts))
        m_Depth = std::min(m_Depth + DEPTH_STEP, MAX_DEPTH);
    m_LastOutputPts = packet.pts;

    PutSubtitle({SubtitlePesData_t::SUBTITLE_CC, AccessUnit(packet.data, packet.pts, Pcr())});
    SendCdp(packet.pts, SaveCcData(packet));
}

/// Returns the CEA-608 field that the packet begins with.
CcProcessor::Queue_e CcProcessor::SaveCcData(CcPacket_t const& packet)
{
    auto const ccData = packet.GetCaptionPacket();
    std::optional<Queue_e> first;
    for (size_t i = 0; i < ccData.GetPresentCount(); ++i) {
        auto const construct = ccData.GetConstruct(i);
        if (!construct.IsValid())
            continue;
        auto const kind = std::min(static_cast<Queue_e>(construct.GetType()), DTVCC);
        // Noted before padding is skipped: even a padding construct tells which field the packet
        // begins with.
        first = first.value_or(kind);
        if (kind != DTVCC && construct.data1 == PADDING[kind].data1 && construct.data2 == PADDING[kind].data2)
            continue;
        auto& queue = m_Constructs[kind];
        if (queue.size() == MAX_WAITING_CONSTRUCTS)
            queue.pop_front();
        queue.push_back(construct);
    }
    return first == FIELD_2 ? FIELD_2 : FIELD_1;
}

Construct CcProcessor::TakeConstruct(Queue_e queue)
{
    // A CDP has a fixed number of slots, so an empty queue yields padding.
    if (m_Constructs[queue].empty())
        return PADDING[queue];
    auto const construct = m_Constructs[queue].front();
    m_Constructs[queue].pop_front();
    return construct;
}

// SMPTE ST 334-2, cdp()
void CcProcessor::SendCdp(Pcr const& pts, Queue_e firstField)
{
    constexpr size_t FRAMING_SIZE = 13;
    FieldWriter cdp;
    cdp.U16(0x9669); // cdp_identifier
    // The 13 are 7 bytes of header, 2 before the constructs and 4 of footer; 20 constructs make 73
    // in all.
    cdp.U8(FRAMING_SIZE + Construct::SIZE * m_Budget.ccCount);
    cdp.Bits(m_Budget.frameRate, 4);
    cdp.Reserved(4);
    cdp.U8(0x43); // ccdata_present, caption_service_active, reserved
    cdp.U16(m_SequenceCounter);

    cdp.U8(0x72); // ccdata_id
    cdp.Reserved(3);
    cdp.Bits(m_Budget.ccCount, 5);
    for (unsigned slot = 0; slot < m_Budget.ccCount; ++slot) {
        // The fields alternate from firstField on. With a single CEA-608 slot, only the packet's
        // first field is served.
        auto const field = static_cast<Queue_e>((firstField + slot) % 2);
        auto const construct = TakeConstruct(slot < m_Budget.cea608Count ? field : DTVCC);
        cdp.U8(construct.flags);
        cdp.U8(construct.data1);
        cdp.U8(construct.data2);
    }

    cdp.U8(0x74); // cdp_footer_id
    cdp.U16(m_SequenceCounter++);
    auto const covered = cdp.View();
    // Brings the sum of all bytes to 0 modulo 256: a sum ending in 0x34 gives 0xCC.
    cdp.U8(0u - std::accumulate(covered.begin(), covered.end(), 0u)); // packet_checksum
    Publish(CovertCcDataToAncPacket(pts, cdp.View()));
}

void CcProcessor::PutSubtitle(SubtitlePesData_t record)
{
    // A full queue loses the new record at once, without the wait in Put.
    if (m_Subtitles.GetCount() >= SUBTITLE_QUEUE_SIZE)
        Qen::MyPrintf("CcProcessor: Dropping subtitle.");
    else if (!m_Subtitles.Put(std::move(record), SUBTITLE_TIMEOUT_MS))
        Qen::MyPrintf("CcProcessor:: Failed to queue packet");
}

bool CcProcessor::SendSubtitlePesData()
{
    auto const record = m_Subtitles.Get();
    if (record)
        m_SubtitleListeners(*record);
    return record.has_value();
}

} // namespace Vyr
