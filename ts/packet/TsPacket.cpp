#include <vyr/ts/packet/TsPacket.h>

#include <cstring>

namespace Vyr {

TsPacket::~TsPacket() = default;

void TsPacket::CopyFrom(TsPacket const& other)
{
    if (size_t const size = std::min(GetSize(), other.GetSize()))
        std::memmove(GetTsPacketPointer(), other.GetTsPacketPointer(), size);
}

void TsPacket::SetTimestamp(uint32_t timestamp)
{
    if (HasTimestamp())
        StoreBe32(&Byte(SIZE), timestamp);
}

void TsPacket::InitHeader(unsigned pid, bool payloadUnitStart, uint8_t continuityCounter)
{
    std::memset(GetTsPacketPointer(), 0, HEADER_SIZE);
    SetSyncByte(SYNC_BYTE);
    SetPayloadUnitStartIndicator(payloadUnitStart);
    SetPid(pid);
    SetAdaptationFieldControl(AdaptationFieldControl_e::PayloadOnly);
    SetContinuityCounter(continuityCounter);
}

void TsPacket::SetPcrFlag(bool value)
{
    if (HasFlags())
        SetBits(FLAGS_BYTE, PCR_BIT, value);
}

void TsPacket::SetDiscontinuityIndicator(bool value)
{
    if (HasFlags())
        SetBits(FLAGS_BYTE, DISCONTINUITY_BIT, value);
}

void TsPacket::SetPcrBase(uint64_t base)
{
    if (!HasPcr())
        return;
    StoreBe32(&Byte(PCR_BYTE), uint32_t(base >> 1));
    SetBits(PCR_BYTE + 4, 0x80, base & 1);
}

void TsPacket::SetPcrExtension(uint16_t extension)
{
    if (!HasPcr())
        return;
    SetBits(PCR_BYTE + 4, 0x01, extension >> 8);
    SetBits(PCR_BYTE + 5, 0xFF, extension);
}

void TsPacket::BuildAdaptationFieldAndPayload(ByteSlice const& payload)
{
    size_t const size = payload.size();
    if (size > MAX_PAYLOAD_SIZE)
        return;
    // First, because the payload may be a view of this very packet.
    if (size != 0)
        std::memmove(&Byte(SIZE - size), payload.data(), size);
    if (size == MAX_PAYLOAD_SIZE)
        return;

    size_t const length = MAX_PAYLOAD_SIZE - 1 - size;
    SetAdaptationFieldControl(size ? AdaptationFieldControl_e::AdaptationAndPayload
                                   : AdaptationFieldControl_e::AdaptationOnly);
    SetAdaptationFieldLength(length);
    if (length != 0) {
        InitAdaptationFieldFlag();
        std::memset(&Byte(FLAGS_BYTE + 1), STUFFING_BYTE, length - 1);
    }
}

} // namespace Vyr
