/*
 * Gives bounded access to CEA-708 caption data and prints it, either field by field or as readable
 * text. GetPresentCount is the common limit: GetConstruct, the stream operator and GetDtvccBytes
 * stay within it, so a packet cut short is read only as far as its bytes go. For text, the DTVCC
 * bytes of a packet are joined first and then split into characters and commands, since a command
 * may span several constructs.
 */
#include <vyr/es/core/CcPacket.h>

#include <qen/Str.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace Vyr {
namespace {

constexpr unsigned INDENT_STEP = 3;

void PrintField(std::ostream& stream, unsigned indent, char const* name, unsigned value, int hexDigits = 1)
{
    stream << std::string(indent, ' ') << Qen::Str::Format("%s: %u (0x%0*x)\n", name, value, hexDigits, value);
}

// A range of codes that share a name and a fixed number of parameter bytes. A single code has
// firstCode equal to lastCode.
struct DtvccCommand_t {
    uint8_t firstCode;
    uint8_t lastCode;
    uint8_t parameterBytes;
    char const* name;
};

constexpr uint8_t SET_CURRENT_WINDOW = 0x80;

// CEA-708, code set C1
constexpr DtvccCommand_t DTVCC_COMMANDS[] = {
    {SET_CURRENT_WINDOW, 0x87, 0, "Current Window "},
    {0x88, 0x88, 1, "Clear Windows"},
    {0x89, 0x89, 1, "Display Windows"},
    {0x8A, 0x8A, 1, "Hide Windows"},
    {0x8B, 0x8B, 1, "Toggle Windows"},
    {0x8C, 0x8C, 1, "Delete Windows"},
    {0x8D, 0x8D, 1, "Set Delay"},
    {0x8E, 0x8E, 0, "Delay Cancel"},
    {0x8F, 0x8F, 0, "Reset"},
    {0x90, 0x90, 2, "Set Pen Attributes"},
    {0x91, 0x91, 3, "Set Pen Color"},
    {0x92, 0x92, 2, "Set Pen Location"},
    {0x97, 0x97, 4, "Set Window Attributes"},
    {0x98, 0x9F, 6, "Define Window"},
};

std::vector<uint8_t> GetDtvccBytes(CcPacket_t::CaptionPacket_t const& packet)
{
    using Type_e = CcPacket_t::CaptionData_t::Type_e;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < packet.GetPresentCount(); ++i) {
        auto const construct = packet.GetConstruct(i);
        if (construct.IsValid() && construct.GetType() >= Type_e::DtvccData) {
            bytes.push_back(construct.data1);
            bytes.push_back(construct.data2);
        }
    }
    return bytes;
}

/// Runs of text and commands, each on a line of its own.
std::string DescribeDtvcc(std::vector<uint8_t> const& bytes)
{
    std::string text;
    // Breaks the line only when something stands on it, so commands in a row leave no blank lines.
    auto const endLine = [&text] {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t const code = bytes[i];
        if (code >= ' ' && code <= '~')
            text += static_cast<char>(code);
        auto const command = std::ranges::find_if(
            DTVCC_COMMANDS, [code](auto const& row) { return code >= row.firstCode && code <= row.lastCode; });
        // Printable characters end here too, as the command codes start at 0x80. Other codes
        // without a row are dropped.
        if (command == std::end(DTVCC_COMMANDS))
            continue;
        endLine();
        text += command->name;
        // The window number is part of the code: 0x83 prints as window 3.
        if (command->firstCode == SET_CURRENT_WINDOW)
            text += std::to_string(code - SET_CURRENT_WINDOW);
        endLine();
        // Parameters must be stepped over, or they would be taken for text or commands. Define
        // Window at index 10 adds 6, and the loop goes on at 17. If the data ends within the
        // parameters, the loop simply ends.
        i += command->parameterBytes;
    }
    endLine();
    return text;
}

} // namespace

void CcPacket_t::CaptionData_t::Format(std::ostream& stream, bool withHeader, unsigned indent) const
{
    if (withHeader)
        stream << (indent ? "\n" : "") << std::string(indent, ' ') << "CaptionData_t\n";
    indent += INDENT_STEP;
    PrintField(stream, indent, "OneBit", flags >> 7);
    PrintField(stream, indent, "Reserved", (flags >> 3) & 0x0F);
    PrintField(stream, indent, "Valid", IsValid());
    PrintField(stream, indent, "Type", static_cast<unsigned>(GetType()));
    PrintField(stream, indent, "Data1", data1, 2);
    PrintField(stream, indent, "Data2", data2, 2);
}

size_t CcPacket_t::CaptionPacket_t::GetPresentCount() const
{
    if (bytes.size() < HEADER_SIZE)
        return 0;
    // The header can claim more constructs than arrived, so the smaller number holds. The division
    // drops a partial construct at the end.
    return std::min<size_t>(GetCount(), (bytes.size() - HEADER_SIZE) / CaptionData_t::SIZE);
}

CcPacket_t::CaptionData_t CcPacket_t::CaptionPacket_t::GetConstruct(size_t index) const
{
    if (index >= GetPresentCount())
        return {};
    auto const construct = bytes.subspan(HEADER_SIZE + index * CaptionData_t::SIZE);
    return {construct[0], construct[1], construct[2]};
}

std::ostream& operator<<(std::ostream& stream, CcPacket_t::CaptionPacket_t const* packet)
{
    if (!packet)
        return stream;
    // An empty packet has no header byte to read, so its flags print as 0.
    unsigned const flags = packet->bytes.empty() ? 0 : packet->bytes[0];
    stream << "CaptionPacket_t\n";
    PrintField(stream, 0, "Reserved1", flags >> 7);
    PrintField(stream, 0, "Process", packet->GetProcessCcData());
    PrintField(stream, 0, "ZeroBit", (flags >> 5) & 1);
    PrintField(stream, 0, "Count", packet->GetCount());
    PrintField(stream, 0, "Reserved2", packet->bytes.size() > 1 ? packet->bytes[1] : 0);
    stream << "CaptionData\n";
    // Count above is the number the header claims; fewer constructs may follow here.
    for (size_t i = 0; i < packet->GetPresentCount(); ++i)
        packet->GetConstruct(i).Format(stream, false, INDENT_STEP);
    return stream;
}

void CcPacket_t::Clone(CcPacket_t const& other)
{
    pts = other.pts;
    data = other.data.Clone();
}

bool CcPacket_t::operator==(CcPacket_t const& other) const
{
    return pts == other.pts && data == other.data;
}

void CcPacket_t::PrintPacketString() const
{
    if (auto const packet = GetCaptionPacket(); !packet.bytes.empty())
        std::cout << &packet << std::endl;
}

void CcPacket_t::PrintDtvCcText() const
{
    // Nothing is printed while the process flag is clear, even if constructs are present.
    if (auto const packet = GetCaptionPacket(); packet.GetProcessCcData())
        std::cout << DescribeDtvcc(GetDtvccBytes(packet)) << std::flush;
}

} // namespace Vyr
