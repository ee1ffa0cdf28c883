#include <vyr/net/payload/AvcPayload.h>

#include <qen/Log.h>
#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {

using UnitType_e = AvcNal::UnitType_e;

void AvcRtpPacketizer::ProcessAu(AccessUnit const& unit)
{
    auto const* const picture = dynamic_cast<AvcAu const*>(&unit);
    if (picture == nullptr) {
        Qen::MyPrintf("Invalid AvcAu.");
        return;
    }
    ForEachNal<AvcNal>(*picture,
                       [&](AvcNal const& nal, bool first, bool last) { ProcessNal(nal, unit.GetPts(), first, last); });
}

// RFC 6184 section 5.8
void AvcRtpPacketizer::ProcessNal(AvcNal const& nal, Pcr const& pts, bool first, bool last)
{
    PayloadHeader_t header{.size = AvcNal::HEADER_SIZE + 1};
    AvcNal indicator(ByteSlice(header.bytes.data(), AvcNal::HEADER_SIZE));
    indicator.SetRefIdc(nal.GetRefIdc());
    indicator.SetUnitType(UnitType_e::FuA);
    header.bytes[AvcNal::HEADER_SIZE] = static_cast<uint8_t>(nal.GetUnitType());
    SendNal(nal.GetData(), header, pts, first, last);
}

AvcRtpDepacketizer::AvcRtpDepacketizer() : NalRtpDepacketizer(std::make_unique<AvcDefragmenter>()) {}

void AvcRtpDepacketizer::ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool)
{
    if (payload.empty())
        return;
    UnitType_e const type = AvcNal::UnitTypeOf(payload[0]);
    if (type > UnitType_e::Unspecified && type < UnitType_e::StapA)
        PutNal(payload, rtpTimestamp);
    else if (type == UnitType_e::StapA)
        HandleAggregatedPacket(payload, rtpTimestamp);
    else if (type == UnitType_e::FuA)
        HandleFragmentPacket(payload, rtpTimestamp);
    else
        m_UnitTypeLog.Print("Invalid data type %d, maybe not support.", static_cast<int>(type));
}

// RFC 6184 section 5.7.1
void AvcRtpDepacketizer::HandleAggregatedPacket(ByteSlice const& payload, uint32_t rtpTimestamp)
{
    constexpr size_t SIZE_BYTES = 2;
    FieldReader reader(payload);
    reader.SkipBytes(AvcNal::HEADER_SIZE);
    if (reader.BytesLeft() < SIZE_BYTES)
        m_AggregateLog.Print("Invalid data length.");

    while (reader.BytesLeft() > SIZE_BYTES) {
        uint16_t const size = reader.U16();
        if (size > reader.BytesLeft()) {
            m_NalSizeLog.Print("Nal size exceeds length: %d %zu\n", size, reader.BytesLeft());
            return;
        }
        PutNal(reader.Bytes(size), rtpTimestamp);
    }
}

void AvcRtpDepacketizer::HandleFragmentPacket(ByteSlice const& payload, uint32_t rtpTimestamp)
{
    ByteSlice const fragment = payload.Sub(AvcNal::HEADER_SIZE);
    if (fragment.size() <= 1) {
        m_FragmentLog.Print("Too short data for FU-A H.264 RTP packet.");
        return;
    }
    std::array header{payload[0]};
    AvcNal(ByteSlice(header.data(), header.size())).SetUnitType(AvcNal::GetFuHeaderUnitType(fragment));
    PutFragmentationUnit(header, fragment, rtpTimestamp);
}

} // namespace Vyr
