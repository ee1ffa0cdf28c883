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
    if (m_HeaderFill == 0) {
        auto const* found = static_cast<unsigned char const*>(std::memchr(bytes.data(), m_SyncWord.value >> 8, bytes.size()));
        if (found != bytes.data()) {
            size_t const skipped = found ? static_cast<size_t>(found - bytes.data()) : bytes.size();
            OnRefusal(Refusal_e::FirstSyncByte, skipped);
            return bytes.subspan(skipped);
        }
    }

    m_Header[m_HeaderFill++] = bytes.front();
    while (auto const refusal = ExamineHeader()) {
        std::shift_left(m_Header.begin(), m_Header.end(), 1);
        --m_HeaderFill;
        m_HasSyncWord = false;
        OnRefusal(*refusal, 1);
    }
    return bytes.subspan(1);
}

/// Gives nothing when the bytes so far may begin a frame, and opens that frame once its length is known.
std::optional<SyncWordDefragmenter::Refusal_e> SyncWordDefragmenter::ExamineHeader()
{
    if (m_HeaderFill > 0 && m_Header[0] != m_SyncWord.value >> 8)
        return Refusal_e::FirstSyncByte;
    if (m_HeaderFill < 2)
        return std::nullopt;
    if ((LoadBe16(m_Header.data()) & m_SyncWord.mask) != m_SyncWord.value)
        return Refusal_e::SecondSyncByte;
    if (!std::exchange(m_HasSyncWord, true))
        ClaimPendingPts();

    auto const length = OnHeader(ByteSlice(m_Header.data(), m_HeaderFill));
    if (!length)
        return std::nullopt;
    if (*length <= m_HeaderFill)
        return Refusal_e::Header;

    m_Frame = ByteSlice(*length);
    std::memcpy(m_Frame.data(), m_Header.data(), m_HeaderFill);
    m_FrameFill = std::exchange(m_HeaderFill, 0);
    m_HasSyncWord = false;
    return std::nullopt;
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
    m_HasSyncWord = false;
    m_Frame = {};
    m_PendingPts = m_FramePts = m_NextPts = Pcr();
}

} // namespace Vyr
