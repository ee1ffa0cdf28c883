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
    FrameInfo_t* const earlier = FindFrameInfo(pts);
    size_t const queued = earlier ? earlier->pieces.size() : 0;
    size_t const pieceSize = GetPieceSize(m_RtpPacketMaxSize);
    if (pieceSize == 0 || queued + data.size() / pieceSize >= FrameInfoExtension::MAX_PIECES) {
        Qen::MyPrintf("RtpPacketizer: No room for %zu bytes of frame info.", data.size());
        return;
    }

    auto& pieces = earlier ? earlier->pieces : m_FrameInfoQueues.emplace_back(FrameInfo_t{pts, {}}).pieces;
    ByteSlice const copy = data.Clone();
    for (size_t offset = 0; offset <= copy.size(); offset += pieceSize)
        pieces.push_back(copy.Sub(offset, pieceSize));
    if (m_FrameInfoQueues.size() > MAX_WAITING_FRAMES)
        m_FrameInfoQueues.pop_front();
}

size_t RtpPacketizer::ProcessExtension(Pcr const& pts, uint16_t& extensionId, uint8_t payloadType, size_t headerBytes)
{
    for (uint8_t index = 0; FrameInfo_t const* const info = FindFrameInfo(pts); ++index) {
        FrameInfoExtension const place{index, index == 0, info->pieces.size() == 1};
        size_t const size = EXT_CTRL_BYTES + 4 * RtpPacket::CalculateExtensionDataLen(info->pieces.front());
        if (place.isFinal && size + headerBytes < m_RtpPacketMaxSize) {
            extensionId = place.GetId();
            return size;
        }
        RtpPacket packet = RtpPacket::Allocate(size);
        InitRtpHeader(packet, pts, payloadType, place.GetId(), true, false);
        Publish(packet);
    }
    return 0;
}

void RtpPacketizer::InitRtpHeader(RtpPacket& packet, Pcr const& pts, uint8_t payloadType, uint16_t extensionId,
                                  bool withExtension, bool marker)
{
    packet.SetDefaults();
    if (auto const piece = withExtension ? TakePiece(pts) : std::nullopt)
        packet.SetExtension(extensionId, *piece);
    packet.SetMarker(marker);
    packet.SetPayloadType(payloadType);
    packet.SetSequenceNumber(m_SequenceNumber++);
    packet.SetTimestamp(static_cast<uint32_t>(pts.GetBase()));
    packet.SetSsrc(SSRC);
}

RtpPacketizer::Extension_t RtpPacketizer::BeginFrame(Pcr const& pts, size_t headerBytes)
{
    Extension_t extension;
    extension.size = ProcessExtension(pts, extension.id, GetPayloadType(), headerBytes);
    return extension;
}

void RtpPacketizer::SendUnit(PayloadHeader_t const& header, ByteView data, Pcr const& pts, Extension_t extension,
                             bool marker)
{
    size_t const maxSize = m_RtpPacketMaxSize;
    if (extension.size + header.size >= maxSize) {
        Qen::MyPrintf("RtpPacketizer: No room for data in packets of %zu bytes.", maxSize);
        data = {};
    }
    if (data.empty() && extension.size != 0)
        TakePiece(pts); // or it would go out with a later unit, as if it were the whole side data

    for (bool isFirst = true; !data.empty(); isFirst = false) {
        size_t const count = std::min(data.size(), maxSize - extension.size - header.size);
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
    RtpPacket packet = RtpPacket::Allocate(extension.size + payloadSize);
    InitRtpHeader(packet, pts, GetPayloadType(), extension.id, extension.size != 0, marker);
    return packet;
}

RtpPacketizer::FrameInfo_t* RtpPacketizer::FindFrameInfo(Pcr const& pts)
{
    auto const found = std::ranges::find(m_FrameInfoQueues, pts, &FrameInfo_t::pts);
    return found != m_FrameInfoQueues.end() ? &*found : nullptr;
}

std::optional<ByteSlice> RtpPacketizer::TakePiece(Pcr const& pts)
{
    FrameInfo_t* const info = FindFrameInfo(pts);
    if (!info)
        return std::nullopt;
    ByteSlice piece = std::move(info->pieces.front());
    info->pieces.pop_front();
    if (info->pieces.empty())
        std::erase_if(m_FrameInfoQueues, [](FrameInfo_t const& each) { return each.pieces.empty(); });
    return piece;
}

} // namespace Vyr
