/*
 * Packs teletext lines into OP-47 subtitling distribution packets. The converter wraps the data
 * fields as lines and gives them to a new processor, which gathers them in one set of slots per
 * field. A set becomes an ANC packet as soon as it is full, and what is left in either set follows
 * at the end.
 */
#include <vyr/anc/teletext/Rdd8Converter.h>

#include "foundation/bits/ReverseBits.h"
#include <vyr/anc/core/AncCommon.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <algorithm>
#include <numeric>

namespace Vyr {
namespace {

// SMPTE RDD 8, subtitling distribution packet
constexpr uint16_t IDENTIFIER = 0x5115;
constexpr uint8_t FORMAT_WST = 0x02;
constexpr uint32_t RUN_IN_AND_FRAMING_CODE = 0x555527;
constexpr uint8_t FOOTER_ID = 0x74;
// Identifier 2, length 1, format 1, descriptors 5, footer id 1, counter 2 and checksum 1.
constexpr size_t EMPTY_SDP_SIZE = 13;
constexpr size_t LINE_SIZE = 3 + EN301775Pes::TELETEXT_PACKET_SIZE;

/// From this many lines on, the two fields share their packets.
constexpr size_t MIN_LINES_TO_MIX_FIELDS = 3;

} // namespace

void Rdd8Processor::InitPacketDescriptors()
{
    *this = {};
}

void Rdd8Processor::ClearPacketDescriptors(bool firstField)
{
    GetSlots(firstField) = {};
}

void Rdd8Processor::BuildRdd8AncPackets(std::vector<EN301775Pes::VbiData_t> const& lines, Pcr const& pts,
                                        AdpContainer& container)
{
    std::vector<AncPacket_t> packets;
    auto const flush = [&](bool firstField) {
        // Slots are filled from the front, so the first one tells whether the set holds anything.
        if (GetSlots(firstField).front().inUse)
            BuildAncPacket(packets, pts, firstField);
        ClearPacketDescriptors(firstField);
    };

    for (auto const& [dataField] : lines) {
        if (dataField.size() < EN301775Pes::DATA_FIELD_SIZE)
            continue;
        bool const parity = EN301775Pes::GetFiledParity(dataField[0]);
        // Two lines of opposite parity give two packets, but with a third line all of them go into
        // the first field's slots. The parity still travels in bit 7 of each descriptor.
        bool const firstField = parity || lines.size() >= MIN_LINES_TO_MIX_FIELDS;
        Slots& slots = GetSlots(firstField);
        *std::ranges::find(slots, false, &PacketDescriptor_t::inUse) = {
            .inUse = true,
            .descriptor = static_cast<uint8_t>(parity << 7 | EN301775Pes::GetLineOffset(dataField[0])),
            .teletextPacket = dataField.Sub(2, EN301775Pes::TELETEXT_PACKET_SIZE),
        };
        // Emptying a full set at once means that the search above finds a free slot for the next
        // line; otherwise it would write through the end iterator.
        if (slots.back().inUse)
            flush(firstField);
    }
    flush(true);
    flush(false);

    container.SetPts(pts);
    container.SetAncPackets(packets);
}

void Rdd8Processor::BuildAncPacket(std::vector<AncPacket_t>& packets, Pcr const& pts, bool firstField)
{
    packets.push_back(AncCommon::BuildPacket(AncPacket_t::FEATURE_OP47, pts, BuildSdp(firstField)));
}

ByteSlice Rdd8Processor::BuildSdp(bool firstField)
{
    Slots const& slots = GetSlots(firstField);
    auto const lineCount = static_cast<size_t>(std::ranges::count(slots, true, &PacketDescriptor_t::inUse));

    FieldWriter sdp;
    sdp.U16(IDENTIFIER);
    // With 42-byte teletext packets, two lines give 13 + 2 * 45 = 103.
    sdp.U8(EMPTY_SDP_SIZE + lineCount * LINE_SIZE);
    sdp.U8(FORMAT_WST);
    // Unused slots are written too, which keeps the descriptor block at a fixed size; only the
    // used ones get a data block below.
    for (auto const& slot : slots)
        sdp.U8(slot.descriptor);
    for (auto const& slot : std::span(slots).first(lineCount)) {
        sdp.U24(RUN_IN_AND_FRAMING_CODE);
        // A PES packet has the first transmitted bit of a byte on top, and a distribution packet at the bottom.
        for (uint8_t const byte : slot.teletextPacket)
            sdp.U8(ReverseBits(byte));
    }
    sdp.U8(FOOTER_ID);
    sdp.U16(m_FooterSequenceCounter++);
    ByteView const summed = sdp.View();
    // Makes the sum of all bytes, this one included, a multiple of 256: a sum ending in 0x34 gives
    // 0xCC.
    sdp.U8(0u - std::accumulate(summed.begin(), summed.end(), 0u));
    return sdp.ToSlice();
}

// The result is true even without data fields, but the container is then left untouched.
bool Rdd8Converter::ConvertTeletextToAncPackets(Pcr const& pts, std::vector<ByteSlice> const& dataFields,
                                                AdpContainer& container)
{
    ConvertTeletextToRdd8(dataFields);
    ConvertRdd8ToAncPackets(pts, container);
    return true;
}

void Rdd8Converter::ConvertTeletextToRdd8(std::vector<ByteSlice> const& dataFields)
{
    for (auto const& dataField : dataFields)
        m_Lines.push_back({dataField});
}

void Rdd8Converter::ConvertRdd8ToAncPackets(Pcr const& pts, AdpContainer& container)
{
    if (m_Lines.empty())
        return;
    Rdd8Processor().BuildRdd8AncPackets(m_Lines, pts, container);
    m_Lines.clear();
}

} // namespace Vyr
