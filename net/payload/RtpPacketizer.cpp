#include <vyr/net/payload/RtpPacketizer.h>

#include <qen/Log.h>
#include <vyr/net/payload/FrameInfo.h>

namespace Vyr {
namespace {

/// Whole words, since the zeros that fill up a piece must not land inside the side data.
size_t GetPieceSize(size_t maxPacketSize)
{
    size_t const room = maxPacketSize - std::min(maxPacketSize, RtpPacketizer::EXT_CTRL_BYTES);
    return 4 * std::min<size_t>(room / 4, UINT16_MAX);
}

} // namespace

RtpPacketizer::~RtpPacketizer() = default;

void RtpPacketizer::SetExtraFrameInfo(Pcr const& pts, ByteSlice const& data)
{
    if (!pts.IsValid())
        return;
    auto const earlier = std::ranges::find(m_FrameInfoQueues, pts, &FrameInfo_t::pts);
    size_t const queued = earlier != m_FrameInfoQueues.end() ? earlier->pieces.size() : 0;
    size_t const pieceSize = GetPieceSize(m_RtpPacketMaxSize);
    if (pieceSize == 0 || queued + data.size() / pieceSize >= FrameInfoExtension::MAX_PIECES) {
        Qen::MyPrintf("RtpPacketizer: No room for %zu bytes of frame info.", data.size());
        return;
    }

    auto& pieces = queued != 0 ? earlier->pieces : m_FrameInfoQueues.emplace_back(FrameInfo_t{pts, {}}).pieces;
    ByteSlice const copy = data.Clone();
    for (size_t offset = 0; offset <= copy.size(); offset += pieceSize)
        pieces.push_back(copy.Sub(offset, pieceSize));
    if (m_FrameInfoQueues.size() > MAX_WAITING_FRAMES)
        m_FrameInfoQueues.pop_front();
}

RtpPacketizer::Extension_t RtpPacketizer::ProcessExtension(Pcr const& pts, size_t headerBytes)
{
    auto const found = std::ranges::find(m_FrameInfoQueues, pts, &FrameInfo_t::pts);
    if (found == m_FrameInfoQueues.end())
        return {};
    std::vector<ByteSlice> const pieces = std::move(found->pieces);
    m_FrameInfoQueues.erase(found);

    for (size_t index = 0; index < pieces.size(); ++index) {
        FrameInfoExtension const place{static_cast<uint8_t>(index), index == 0, index + 1 == pieces.size()};
        Extension_t const extension{place.GetId(), pieces[index]};
        if (place.isFinal && extension.GetSize() + headerBytes < m_RtpPacketMaxSize)
            return extension;
        Publish(MakePacket(0, pts, extension, false));
    }
    return {};
}

void RtpPacketizer::SendUnit(PayloadHeader_t const& header, ByteView data, Pcr const& pts, Extension_t extension,
                             bool marker)
{
    size_t const maxSize = m_RtpPacketMaxSize;
    if (extension.GetSize() + header.size >= maxSize) {
        Qen::MyPrintf("RtpPacketizer: No room for data in packets of %zu bytes.", maxSize);
        return;
    }

    for (bool isFirst = true; !data.empty(); isFirst = false) {
        size_t const count = std::min(data.size(), maxSize - extension.GetSize() - header.size);
        bool const isLast = count == data.size();
        RtpPacket const packet = MakePacket(header.size + count, pts, extension, marker && isLast);

        unsigned char* const body = std::copy_n(header.bytes.data(), header.size, packet.GetPaddedPayload().data());
        if (header.size != 0)
            body[-1] |= (isFirst ? header.startFlag : 0) | (isLast ? header.endFlag : 0);
        std::copy_n(data.data(), count, body);
        Publish(packet);

        data = data.subspan(count);
        extension = {};
    }
}

RtpPacket RtpPacketizer::MakePacket(size_t payloadSize, Pcr const& pts, Extension_t const& extension, bool marker)
{
    RtpPacket packet = RtpPacket::Allocate(extension.GetSize() + payloadSize);
    if (extension.GetSize() != 0)
        packet.SetExtension(extension.id, extension.piece);
    packet.SetMarker(marker);
    packet.SetPayloadType(GetPayloadType());
    packet.SetSequenceNumber(m_SequenceNumber++);
    packet.SetTimestamp(static_cast<uint32_t>(pts.GetBase()));
    packet.SetSsrc(SSRC);
    return packet;
}

} // namespace Vyr
