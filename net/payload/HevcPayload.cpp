#include <vyr/net/payload/HevcPayload.h>

#include <qen/Log.h>
#include <vyr/es/hevc/HevcDefragmenter.h>

namespace Vyr {

using UnitType_e = HevcNal::UnitType_e;

void HevcRtpPacketizer::ProcessAu(AccessUnit const& unit)
{
    if (auto const* const picture = dynamic_cast<HevcAu const*>(&unit))
        ForEachNal<HevcNal>(
            *picture, [&](HevcNal const& nal, bool first, bool last) { ProcessNal(nal, unit.GetPts(), first, last); });
    else
        Qen::MyPrintf("Invalid HevcAu.");
}

// RFC 7798 section 4.4.3
void HevcRtpPacketizer::ProcessNal(HevcNal const& nal, Pcr const& pts, bool first, bool last)
{
    PayloadHeader_t header{.size = HevcNal::HEADER_SIZE + 1};
    HevcNal payloadHeader(ByteSlice(header.bytes.data(), HevcNal::HEADER_SIZE));
    payloadHeader.SetUnitType(UnitType_e::FragmentationUnit);
    payloadHeader.SetLayerId(nal.GetLayerId());
    payloadHeader.SetTemporalIdPlus1(nal.GetTemporalIdPlus1());
    header.bytes[HevcNal::HEADER_SIZE] = static_cast<uint8_t>(nal.GetUnitType());
    SendNal(nal.GetData(), header, pts, first, last);
}

HevcRtpDepacketizer::HevcRtpDepacketizer() : NalRtpDepacketizer(std::make_unique<HevcDefragmenter>()) {}

void HevcRtpDepacketizer::ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool)
{
    if (payload.size() < HevcNal::HEADER_SIZE)
        return;
    UnitType_e const type = HevcNal::UnitTypeOf(payload[0]);
    if (type < UnitType_e::AggregationPacket) {
        PutNal(payload, rtpTimestamp);
    } else if (type == UnitType_e::FragmentationUnit && payload.size() > HevcNal::HEADER_SIZE + 1) {
        ByteSlice const fragment = payload.Sub(HevcNal::HEADER_SIZE);
        std::array header{payload[0], payload[1]};
        HevcNal(ByteSlice(header.data(), header.size())).SetUnitType(HevcNal::GetFuHeaderUnitType(fragment));
        PutFragmentationUnit(header, fragment, rtpTimestamp);
    }
}

} // namespace Vyr
