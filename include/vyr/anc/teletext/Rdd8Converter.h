#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AdpContainer.h>
#include <vyr/anc/teletext/EN301775Pes.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Vyr {

/// Packs teletext lines into OP-47 subtitling distribution packets (SMPTE RDD 8), which it numbers from 0.
class VYR_API Rdd8Processor {
public:
    static constexpr size_t SLOT_COUNT = 5;

    /// One slot of a distribution packet.
    struct PacketDescriptor_t {
        bool inUse = false;
        /// The field parity in bit 7, and the line offset in bits 4 to 0.
        uint8_t descriptor = 0;
        ByteSlice teletextPacket;
    };

    /// Frees every slot, and sets the footer sequence counter to 0.
    void InitPacketDescriptors();
    void ClearPacketDescriptors(bool firstField);

    /// One or two lines go into a packet of their own field each; three or more fill packets in the order given. A line
    /// shorter than a data field is left out.
    void BuildRdd8AncPackets(std::vector<EN301775Pes::VbiData_t> const& lines, Pcr const& pts, AdpContainer& container);
    /// Appends the ancillary packet of that field's slots.
    void BuildAncPacket(std::vector<AncPacket_t>& packets, Pcr const& pts, bool firstField);
    /// The distribution packet of that field's slots. It uses up a sequence number.
    ByteSlice BuildSdp(bool firstField);

private:
    using Slots = std::array<PacketDescriptor_t, SLOT_COUNT>;

    Slots& GetSlots(bool firstField) { return firstField ? m_FirstField : m_SecondField; }

    uint16_t m_FooterSequenceCounter = 0;
    Slots m_FirstField;
    Slots m_SecondField;
};

/// Converts the teletext subtitle lines of one PES packet to OP-47.
class VYR_API Rdd8Converter {
public:
    /// The two steps below; always true.
    bool ConvertTeletextToAncPackets(Pcr const& pts, std::vector<ByteSlice> const& dataFields, AdpContainer& container);

    /// Adds the lines to those held.
    void ConvertTeletextToRdd8(std::vector<ByteSlice> const& dataFields);
    /// Uses up the lines held. Without any, the container stays as it is.
    void ConvertRdd8ToAncPackets(Pcr const& pts, AdpContainer& container);

private:
    std::vector<EN301775Pes::VbiData_t> m_Lines;
};

} // namespace Vyr
