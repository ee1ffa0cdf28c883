#include <vyr/es/core/SyncWordDefragmenter.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vyr {

namespace {

// Looking again at what refused frames held may cost this many times the bytes received, and no more than this much
// at once: enough for every frame inside the largest that a codec announces, and linear work for any input.
constexpr uint64_t RESCAN_BYTES_PER_BYTE = 4;
constexpr uint64_t MAX_RESCAN_BYTES = uint64_t{64} << 20;

} // namespace

void SyncWordDefragmenter::PutFragment(Fragment const& fragment)
{
    if (fragment.GetPts().IsValid())
        m_PendingPts = fragment.GetPts();
    ByteSlice const& data = fragment.GetData();
    m_RescanAllowance = std::min(MAX_RESCAN_BYTES, m_RescanAllowance + RESCAN_BYTES_PER_BYTE * data.size());
    for (ByteView bytes = data; !bytes.empty();) {
        bytes = Step(bytes);
        if (!m_Rescan.empty()) {
            LookAgain(data.Sub(data.size() - bytes.size()));
            break;
        }
    }
    CountPesBytes(fragment);
    if (m_PesRemaining == 0 && IsHoldingFrame() && m_HeaderFill == 0) { // the data ends where the frame does
        if (!m_Tentative.empty())
            OnFrame(std::exchange(m_Tentative, {}));
        OnFrame(std::exchange(m_Frame, {}));
    }
}

void SyncWordDefragmenter::CountPesBytes(Fragment const& fragment)
{
    // What follows the end of a PES packet without announcing a length of its own has an unknown end.
    if (fragment.GetPesLength() != 0)
        m_PesRemaining = fragment.GetPesLength();
    else if (fragment.GetPts().IsValid() || m_PesRemaining == 0)
        m_PesRemaining = UNKNOWN;
    if (m_PesRemaining != UNKNOWN)
        m_PesRemaining -= std::min<uint64_t>(m_PesRemaining, fragment.GetSize());
}

// The bytes of a refused frame are looked at again before the rest.
void SyncWordDefragmenter::LookAgain(ByteSlice rest)
{
    if (!rest.empty())
        m_Rescan.insert(m_Rescan.begin(), std::move(rest));
    while (!m_Rescan.empty()) {
        ByteSlice const source = std::move(m_Rescan.back());
        m_Rescan.pop_back();
        size_t const depth = m_Rescan.size();
        ByteView bytes = source;
        while (!bytes.empty() && m_Rescan.size() == depth)
            bytes = Step(bytes);
        if (!bytes.empty())
            m_Rescan.insert(m_Rescan.begin() + depth, source.Sub(source.size() - bytes.size()));
    }
}

ByteView SyncWordDefragmenter::Step(ByteView bytes)
{
    return m_Frame.empty() || IsHoldingFrame() ? CollectHeader(bytes) : CollectBody(bytes);
}

ByteView SyncWordDefragmenter::CollectHeader(ByteView bytes)
{
    if (m_HeaderFill == 0 && bytes.front() != m_SyncWord.value >> 8) {
        if (IsHoldingFrame()) {
            RefuseHeldFrame();
            return bytes;
        }
        size_t const skipped = std::min(AsText(bytes).find(static_cast<char>(m_SyncWord.value >> 8)), bytes.size());
        m_Locked = false;
        OnRefusal(Refusal_e::FirstSyncByte, skipped);
        return bytes.subspan(skipped);
    }
    do {
        m_Header[m_HeaderFill++] = bytes.front();
        bytes = bytes.subspan(1);
        if (m_HeaderFill == 2)
            ExamineSyncWord();
        else if (m_HeaderFill > 2)
            ExamineHeader();
    } while (!bytes.empty() && m_HeaderFill > 0 && (m_Frame.empty() || IsHoldingFrame()) && m_Rescan.empty());
    return bytes;
}

bool SyncWordDefragmenter::IsSyncWordAt(size_t position) const
{
    return (LoadBe16(&m_Header[position]) & m_SyncWord.mask) == m_SyncWord.value;
}

bool SyncWordDefragmenter::IsNextFrameAt(size_t position) const
{
    return ((LoadBe16(&m_Header[position]) ^ LoadBe16(m_Frame.data())) & m_SyncWord.steady) == 0;
}

void SyncWordDefragmenter::ExamineSyncWord()
{
    if (IsHoldingFrame()) {
        if (!IsNextFrameAt(0)) {
            RefuseHeldFrame();
            return;
        }
        AcceptHeldFrame();
    }
    if (IsSyncWordAt(0)) {
        ClaimPendingPts();
        return;
    }
    m_Locked = false;
    m_HeaderFill = m_Header[1] == m_Header[0] ? 1 : 0;
    OnRefusal(Refusal_e::SecondSyncByte, 1);
}

void SyncWordDefragmenter::ExamineHeader()
{
    auto const length = OnHeader(ByteSlice(m_Header.data(), m_HeaderFill));
    if (!length)
        return;
    if (*length <= m_HeaderFill && !m_Tentative.empty()) {
        RefuseTentativeFrame();
        return;
    }
    if (*length > m_HeaderFill) {
        m_Frame = ByteSlice(*length);
        m_FrameFill = std::exchange(m_HeaderFill, 0);
        std::memcpy(m_Frame.data(), m_Header.data(), m_FrameFill);
        return;
    }
    // A stray 0xFF before a sync word of ones locks one byte early.
    m_Locked = false;
    m_HeaderFill = IsSyncWordAt(1) ? m_HeaderFill - 1 : 0;
    std::shift_left(m_Header.begin(), m_Header.end(), 1);
    OnRefusal(Refusal_e::Header, 1);
}

ByteView SyncWordDefragmenter::CollectBody(ByteView bytes)
{
    size_t const count = std::min(bytes.size(), m_Frame.size() - m_FrameFill);
    std::memcpy(m_Frame.data() + m_FrameFill, bytes.data(), count);
    m_FrameFill += count;
    return bytes.subspan(count);
}

void SyncWordDefragmenter::AcceptHeldFrame()
{
    if (m_SyncWord.confirmAfterLoss && !m_Locked && m_Tentative.empty()) {
        m_Tentative = std::exchange(m_Frame, {});
        return;
    }
    if (!m_Tentative.empty())
        OnFrame(std::exchange(m_Tentative, {}));
    OnFrame(std::exchange(m_Frame, {}));
    m_Locked = true;
}

// What followed a refused frame is looked at again after the frame's own bytes, from its second on.
void SyncWordDefragmenter::RefuseHeldFrame()
{
    if (m_HeaderFill > 0)
        m_Rescan.push_back(ByteSlice::CopyOf(ByteView(m_Header.data(), std::exchange(m_HeaderFill, 0))));
    ByteSlice const frame = std::exchange(m_Frame, {});
    if (m_Tentative.empty())
        LookAgainLater({frame.Sub(1)});
    else
        LookAgainLater({frame, std::exchange(m_Tentative, {}).Sub(1)});
    if (m_FramePts.IsValid() && !m_PendingPts.IsValid())
        m_PendingPts = std::exchange(m_FramePts, Pcr());
    m_Locked = false;
    OnRefusal(Refusal_e::Header, 1);
}

void SyncWordDefragmenter::RefuseTentativeFrame()
{
    m_Rescan.push_back(ByteSlice::CopyOf(ByteView(m_Header.data(), std::exchange(m_HeaderFill, 0))));
    LookAgainLater({std::exchange(m_Tentative, {}).Sub(1)});
    m_Locked = false;
    OnRefusal(Refusal_e::Header, 1);
}

// Beyond the allowance, the bytes of a refused frame are dropped, so that hostile input costs linear work.
void SyncWordDefragmenter::LookAgainLater(std::initializer_list<ByteSlice> slices)
{
    uint64_t size = 0;
    for (auto const& slice : slices)
        size += slice.size();
    if (size > m_RescanAllowance)
        return;
    m_RescanAllowance -= size;
    m_Rescan.insert(m_Rescan.end(), slices);
}

void SyncWordDefragmenter::OnRefusal(Refusal_e, size_t) {}

void SyncWordDefragmenter::ClaimPendingPts()
{
    if (m_PendingPts.IsValid())
        m_FramePts = std::exchange(m_PendingPts, Pcr());
}

Pcr SyncWordDefragmenter::TakePts()
{
    return std::exchange(m_FramePts, Pcr());
}

Pcr SyncWordDefragmenter::TakeLatestPts()
{
    ClaimPendingPts();
    return TakePts();
}

Pcr SyncWordDefragmenter::ContinueTimeline(Pcr const& pts, uint64_t sampleCount, uint32_t sampleRate)
{
    Pcr const start = pts.IsValid() ? pts : m_NextPts;
    if (start.IsValid())
        m_NextPts = start + Pcr(sampleCount * Pcr::BASE_FREQUENCY / sampleRate, 0);
    return start;
}

void SyncWordDefragmenter::Restart()
{
    m_HeaderFill = 0;
    m_Frame = m_Tentative = {};
    m_Locked = false;
    m_Rescan.clear();
    m_PesRemaining = UNKNOWN;
    m_PendingPts = m_FramePts = m_NextPts = Pcr();
}

} // namespace Vyr
