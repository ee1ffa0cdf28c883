#include <vyr/es/core/SyncWordDefragmenter.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vyr {

void SyncWordDefragmenter::PutFragment(Fragment const& fragment)
{
    if (fragment.GetPts().IsValid())
        m_PendingPts = fragment.GetPts();
    ByteView bytes = fragment.GetData();
    while (!bytes.empty())
        bytes = m_Frame.empty() ? CollectHeader(bytes) : CollectBody(bytes);
}

ByteView SyncWordDefragmenter::CollectHeader(ByteView bytes)
{
    if (m_HeaderFill == 0 && bytes.front() != m_SyncWord.value >> 8) {
        size_t const skipped = std::min(AsText(bytes).find(static_cast<char>(m_SyncWord.value >> 8)), bytes.size());
        OnRefusal(Refusal_e::FirstSyncByte, skipped);
        return bytes.subspan(skipped);
    }
    m_Header[m_HeaderFill++] = bytes.front();
    if (m_HeaderFill == 2)
        ExamineSyncWord();
    else if (m_HeaderFill > 2)
        ExamineHeader();
    return bytes.subspan(1);
}

bool SyncWordDefragmenter::IsSyncWordAt(size_t position) const
{
    return (LoadBe16(&m_Header[position]) & m_SyncWord.mask) == m_SyncWord.value;
}

void SyncWordDefragmenter::ExamineSyncWord()
{
    if (IsSyncWordAt(0)) {
        ClaimPendingPts();
        return;
    }
    m_HeaderFill = m_Header[1] == m_Header[0] ? 1 : 0;
    OnRefusal(Refusal_e::SecondSyncByte, 1);
}

void SyncWordDefragmenter::ExamineHeader()
{
    auto const length = OnHeader(ByteSlice(m_Header.data(), m_HeaderFill));
    if (!length)
        return;
    if (*length > m_HeaderFill) {
        m_Frame = ByteSlice(*length);
        m_FrameFill = std::exchange(m_HeaderFill, 0);
        std::memcpy(m_Frame.data(), m_Header.data(), m_FrameFill);
        return;
    }
    // A stray 0xFF before a sync word of ones locks one byte early.
    m_HeaderFill = IsSyncWordAt(1) ? m_HeaderFill - 1 : 0;
    std::shift_left(m_Header.begin(), m_Header.end(), 1);
    OnRefusal(Refusal_e::Header, 1);
}

ByteView SyncWordDefragmenter::CollectBody(ByteView bytes)
{
    size_t const count = std::min(bytes.size(), m_Frame.size() - m_FrameFill);
    std::memcpy(m_Frame.data() + m_FrameFill, bytes.data(), count);
    m_FrameFill += count;
    if (m_FrameFill == m_Frame.size())
        OnFrame(std::exchange(m_Frame, {}));
    return bytes.subspan(count);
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
    m_Frame = {};
    m_PendingPts = m_FramePts = m_NextPts = Pcr();
}

} // namespace Vyr
