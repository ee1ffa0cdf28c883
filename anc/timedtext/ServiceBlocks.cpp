// SmpteTtToCcConverter: the commands, service blocks and packets of CEA-708.

#include <vyr/anc/timedtext/SmpteTtToCcConverter.h>

#include "anc/timedtext/BlockAlignment.h"
#include "anc/timedtext/CaptionCharacters.h"
#include "anc/timedtext/DtvccCodes.h"

#include <qen/Log.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <algorithm>
#include <vector>

namespace Vyr {
namespace {

using Converter = SmpteTtToCcConverter;

constexpr uint8_t WINDOW_COUNT = 8;
constexpr size_t MAX_WINDOW_ROWS = 12;
constexpr size_t WINDOW_COLUMNS = 32;
constexpr size_t MAX_PEN_ROW = 14;
// From this service on, the three service bits of the header hold 7 and a second byte carries the
// real number.
constexpr uint8_t EXTENDED_SERVICE = 7;
constexpr uint8_t MAX_SERVICE = 31;
// The largest size that the five size bits of a block header can hold.
constexpr size_t MAX_BLOCK_SIZE = 31;

uint8_t GetWindowBit(uint8_t windowId)
{
    // Window 3 gives 0x08. An id out of range gives 0, a bitmap that names no window.
    return static_cast<uint8_t>(windowId < WINDOW_COUNT ? 1 << windowId : 0);
}

unsigned GetAnchor(float percent)
{
    // Relative anchors run from 0 to 99, so 100 percent becomes 99. Limiting before the cast keeps
    // large values convertible, and NaN fails the comparison and gives 0.
    return percent > 0 ? static_cast<unsigned>(std::min(percent, 99.0f)) : 0;
}

uint8_t Write(uint8_t* out, std::initializer_list<uint8_t> command)
{
    // Returns the number of bytes written; the caller must provide the room, as nothing is checked
    // here.
    return static_cast<uint8_t>(std::ranges::copy(command, out).out - out);
}

ByteSlice ToSlice(std::initializer_list<uint8_t> command)
{
    return ByteSlice::CopyOf(command);
}

// service_block(), with up to MAX_BLOCK_SIZE bytes of data; empty for a service that has no header
ByteSlice BuildBlock(uint8_t service, ByteView data)
{
    // Must start as zeros, because the header bits are only ORed in. There is room for the longer,
    // two-byte header.
    auto block = ByteSlice::Filled(2 + MAX_BLOCK_SIZE, 0);
    size_t const headerSize = Converter::BuildBlockHeader(block.data(), service);
    if (headerSize == 0)
        return {};
    size_t const blockSize = Converter::SetBlockData(block.Sub(headerSize, MAX_BLOCK_SIZE), AsText(data));
    // The size shares the first byte with the service bits: six bytes for service 1 give 0x20 | 6
    // = 0x26.
    block[0] |= static_cast<uint8_t>(blockSize);
    block.Shrink(headerSize + blockSize);
    return block;
}

} // namespace

ByteSlice Converter::DefineWindow(Layout_t const& region, uint8_t windowId, size_t rowCount,
                                  std::string_view displayAlign)
{
    // The window's left edge stands at the region's, and its top, middle or bottom at the region's as its rows are
    // aligned: CTA-708 anchor points 0, 3 and 6 are the upper, middle and lower points of a window's left edge.
    auto const alignment = GetBlockAlignment(region, displayAlign);
    // The shares 0, 1/2 and 1 become 0, 1 and 2, and so the points 0, 3 and 6.
    auto const anchorPoint = static_cast<unsigned>(alignment.above * 2) * 3;
    FieldWriter writer;
    writer.U8(Dtvcc::DEFINE_WINDOW + windowId);
    writer.Bits(0, 2);
    writer.Flag(true); // visible
    writer.Flag(true); // row lock
    writer.Flag(true); // column lock
    writer.Bits(0, 3); // priority
    writer.Flag(true); // relative positioning
    writer.Bits(GetAnchor(alignment.height), 7);
    writer.U8(GetAnchor(region.originX));
    writer.Bits(anchorPoint, 4);
    // The field holds the number of rows less one. Clamping comes first, so that 0 rows are sent
    // as 0 instead of wrapping around, and 15 rows as 11.
    writer.Bits(std::clamp<size_t>(rowCount, 1, MAX_WINDOW_ROWS) - 1, 4);
    writer.U8(WINDOW_COLUMNS - 1);
    writer.U8(0); // window style, pen style
    return writer.ToSlice();
}

ByteSlice Converter::SetCurrentWindow(uint8_t windowId)
{
    return ToSlice({static_cast<uint8_t>(Dtvcc::SET_CURRENT_WINDOW + windowId)});
}

ByteSlice Converter::DeleteWindow(uint8_t windowId)
{
    return ToSlice({Dtvcc::DELETE_WINDOWS, GetWindowBit(windowId)});
}

uint8_t Converter::ClearWindow(uint8_t* out, uint8_t windowId)
{
    // For an unknown window nothing is written and the length is 0.
    return windowId < WINDOW_COUNT ? Write(out, {Dtvcc::CLEAR_WINDOWS, GetWindowBit(windowId)}) : 0;
}

uint8_t Converter::SetPenLocation(uint8_t* out, size_t row)
{
    // Rows beyond the last one are all placed on row 14; the column is always 0.
    return Write(out, {Dtvcc::SET_PEN_LOCATION, static_cast<uint8_t>(std::min(row, MAX_PEN_ROW)), 0});
}

uint8_t Converter::SetPenAttributeAndColor(Style_t const& style, uint8_t* out)
{
    constexpr uint8_t RAISED_EDGE = 0x08;
    constexpr uint8_t SOLID_WHITE = 0x2A;
    constexpr uint8_t SOLID_BLACK = 0x00;
    // The font takes the low three bits below the edge type, so the proportional font gives 0x0A.
    // Only font and size come from the style; the colours are fixed.
    auto const edgeAndFont = static_cast<uint8_t>(RAISED_EDGE | GetFont(style.fontFamily));
    return Write(out, {Dtvcc::SET_PEN_ATTRIBUTES, GetFontSize(style.fontSize), edgeAndFont, //
                       Dtvcc::SET_PEN_COLOR, SOLID_WHITE, SOLID_BLACK, SOLID_BLACK});
}

uint8_t Converter::GetFont(std::string_view fontFamily)
{
    return fontFamily == "proportionalSansSerif" ? 2 : 0;
}

uint8_t Converter::GetFontSize(float fontSize)
{
    if (fontSize <= 25)
        return 0;
    return fontSize <= 75 ? 1 : 2;
}

uint8_t Converter::BuildBlockHeader(uint8_t* out, uint8_t service)
{
    if (service > MAX_SERVICE) {
        Qen::MyPrintf("%s Error service number %d", __func__, service);
        return 0;
    }
    // Service 5 gives the single byte 0xA0, and service 9 gives 0xE0 0x09. The size bits stay
    // clear for BuildBlock to fill in.
    out[0] |= static_cast<uint8_t>(std::min(service, EXTENDED_SERVICE) << 5);
    if (service < EXTENDED_SERVICE)
        return 1;
    out[1] |= service;
    return 2;
}

size_t Converter::SetBlockData(ByteSlice const& destination, std::string_view text)
{
    // All or nothing: text that does not fit is not cut, and the result is 0.
    if (text.size() > destination.size()) {
        Qen::MyPrintf("%s Buffer length too small.", __func__);
        return 0;
    }
    std::ranges::copy(AsBytes(text), destination.data());
    return text.size();
}

ByteSlice Converter::BuildC0Block(uint8_t service, uint8_t code, uint8_t parameter)
{
    // A parameter of 0 means that the command has none, so a real parameter of 0 cannot be sent
    // this way.
    return BuildBlock(service, parameter != 0 ? ToSlice({code, parameter, Dtvcc::ETX}) : ToSlice({code, Dtvcc::ETX}));
}

ByteSlice Converter::BuildC1WindowBlock(RowInfo_t const& top, uint8_t service, uint8_t windowId, size_t rowCount) const
{
    FieldWriter commands;
    // Deleting comes first: if the new window has the same id as the previous one, the opposite
    // order would remove what was just defined.
    commands.Bytes(DeleteWindow(m_Context->previousWindowId));
    commands.Bytes(DefineWindow(top.layout, windowId, rowCount, top.style.displayAlign));
    commands.Bytes(SetCurrentWindow(windowId));
    return BuildBlock(service, commands.View());
}

ByteSlice Converter::BuildSetPenLocationBlock(uint8_t service, size_t row)
{
    uint8_t command[MAX_BLOCK_SIZE];
    return BuildBlock(service, {command, SetPenLocation(command, row)});
}

ByteSlice Converter::BuildSetPenAttributeAndColorBlock(Style_t const& style, uint8_t service)
{
    uint8_t commands[MAX_BLOCK_SIZE];
    return BuildBlock(service, {commands, SetPenAttributeAndColor(style, commands)});
}

// Returns how many bytes of the text went into the packet, which may be fewer than it has. The
// channel must be empty on entry, since the room is counted from an unused packet.
size_t Converter::BuildTextIntoChannel(std::string_view text, uint8_t service)
{
    // A packet holds up to 127 bytes before its padding.
    size_t const headerSize = service < EXTENDED_SERVICE ? 1 : 2;
    size_t const capacity = m_Channel.size() - 1;
    // The blocks are planned before any is added, because the last one must be known in order to
    // close the packet.
    std::vector<std::string_view> pieces;
    // Counts the packet header byte.
    size_t packetSize = 1;
    for (std::string_view rest = text; !rest.empty() && packetSize + headerSize < capacity;) {
        // With a one-byte header and a capacity of 127, a text of 200 plain characters is taken as
        // 31 + 31 + 31 + 29 = 122 bytes.
        size_t const size = FitCea708Characters(rest, std::min(MAX_BLOCK_SIZE, capacity - packetSize - headerSize));
        // Only EXT1 would fit in the room left; without this exit the loop would never advance.
        if (size == 0)
            break;
        pieces.push_back(rest.substr(0, size));
        rest.remove_prefix(size);
        packetSize += headerSize + size;
    }

    size_t taken = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!AddBlockDataToChannel(BuildBlock(service, AsBytes(pieces[i])), i == 0, i + 1 == pieces.size())) {
            Qen::MyPrintf("%s Build channel failed.", __func__);
            // The failed call has already cleared the channel, so the blocks added before are gone
            // too and none of the text counts as taken.
            return 0;
        }
        taken += pieces[i].size();
    }
    return taken;
}

// caption_channel_packet(). A block that does not fit takes the whole packet with it.
bool Converter::AddBlockDataToChannel(ByteView block, bool start, bool end)
{
    // The comparison leaves one byte spare, which the packet header needs when this is the first
    // block and the padding may need after the last.
    if (m_ChannelSize + block.size() >= m_Channel.size()) {
        Qen::MyPrintf("Buffer is too small for carrying block data.");
        ClearChannel();
        return false;
    }
    if (start) {
        // Advances once per packet, not per block; the number goes into the top two bits of the
        // header.
        StoreBits(m_Channel[0], 0xC0, m_Context->sequenceNumber++);
        ++m_ChannelSize;
    }
    std::ranges::copy(block, m_Channel.data() + m_ChannelSize);
    m_ChannelSize += block.size();
    if (end) {
        // The size is sent in units of two bytes, so an odd packet grows by one: 9 bytes become 10
        // and give a size code of 5.
        m_ChannelSize += m_ChannelSize % 2;
        StoreBits(m_Channel[0], 0x3F, static_cast<unsigned>(m_ChannelSize / 2)); // 0 stands for 128 bytes
    }
    return true;
}

void Converter::ClearChannel()
{
    // The zeros matter beyond tidiness: the padding byte of an odd packet is counted but never
    // written.
    m_Channel.fill(0);
    m_ChannelSize = 0;
}

} // namespace Vyr
