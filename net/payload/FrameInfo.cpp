#include <vyr/net/payload/FrameInfo.h>

namespace Vyr {

void FrameInfoAssembler::ProcessExtension(uint16_t id, ByteView piece, uint32_t rtpTimestamp)
{
    auto const extension = FrameInfoExtension::FromId(id);
    if (extension.isFirst) {
        m_Length = 0;
        m_IsAssembling = true;
    }
    if (!m_IsAssembling)
        return;

    if (extension.isFirst || extension.index == m_LastPieceIndex + 1) {
        Append(piece);
        m_LastPieceIndex = extension.index;
    }
    if (extension.isFinal) {
        if (extension.index == m_LastPieceIndex)
            Keep(rtpTimestamp);
        m_IsAssembling = false;
    }
}

ByteSlice FrameInfoAssembler::Take(uint32_t rtpTimestamp)
{
    auto const found = std::ranges::find(m_Complete, rtpTimestamp, &Complete_t::rtpTimestamp);
    if (found == m_Complete.end())
        return {};
    ByteSlice data = std::move(found->data);
    m_Complete.erase(found);
    return data;
}

void FrameInfoAssembler::Append(ByteView piece)
{
    if (m_Length + piece.size() >= CAPACITY)
        return;
    std::ranges::copy(piece, m_Buffer.data() + m_Length);
    m_Length += piece.size();
}

void FrameInfoAssembler::Keep(uint32_t rtpTimestamp)
{
    Take(rtpTimestamp);
    if (m_Complete.size() == MAX_WAITING_FRAMES)
        m_Complete.pop_front();
    m_Complete.push_back({rtpTimestamp, m_Buffer.Sub(0, m_Length).Clone()});
}

} // namespace Vyr
