#include <vyr/ts/section/Section.h>

#include <qen/Crc.h>
#include <qen/FieldPrinter.h>
#include <vyr/foundation/bits/Bytes.h>

#include <algorithm>

namespace Vyr {
namespace {

/// A run of bits within one header byte.
struct Field {
    size_t offset;
    unsigned shift;
    unsigned width;

    unsigned Ones() const { return (1u << width) - 1; }
};

constexpr Field TABLE_ID{0, 0, 8};
constexpr Field SYNTAX_INDICATOR{1, 7, 1};
constexpr Field PRIVATE_INDICATOR{1, 6, 1};
constexpr Field RESERVED{1, 4, 2};
constexpr Field LENGTH_HIGH{1, 0, 4};
constexpr Field LENGTH_LOW{2, 0, 8};
constexpr Field EXTENSION_HIGH{3, 0, 8};
constexpr Field EXTENSION_LOW{4, 0, 8};
constexpr Field RESERVED_2{5, 6, 2};
constexpr Field VERSION{5, 1, 5};
constexpr Field CURRENT_NEXT{5, 0, 1};
constexpr Field NUMBER{6, 0, 8};
constexpr Field LAST_NUMBER{7, 0, 8};

constexpr size_t POINTER_FIELD_SIZE = 1;

/// The short form lacks the fields from reserved_2 on; there each of them begins where the payload does.
Field Locate(Section const& section, Field field)
{
    if (field.offset < RESERVED_2.offset || section.IsLongForm())
        return field;
    return {Section::SHORT_HEADER_SIZE, 8 - field.width, field.width};
}

uint8_t Get(Section const& section, Field field)
{
    field = Locate(section, field);
    if (field.offset >= section.PeekData().size())
        return 0;
    return section.GetBfsPtr()[field.offset] >> field.shift & field.Ones();
}

bool Set(Section& section, Field field, unsigned value)
{
    field = Locate(section, field);
    if (field.offset >= section.PeekData().size())
        return false;
    StoreBits(section.GetBfsPtr()[field.offset], uint8_t(field.Ones() << field.shift), value);
    return true;
}

} // namespace

Section::Section(ByteSlice const& data, bool copy) : m_Data(copy ? data.Clone() : data) {}

Section::Section(Section const& other, bool copy) : Section(other.m_Data, copy) {}

Section& Section::operator=(Section const& other) = default;

ByteSlice Section::GetSectionBuffer() const
{
    return m_Data.Sub(0, GetSectionSize());
}

std::span<uint8_t const> Section::PeekSectionBytes() const
{
    return {m_Data.data(), std::min(m_Data.size(), GetSectionSize())};
}

bool Section::SetTableId(uint8_t tableId)
{
    return Set(*this, TABLE_ID, tableId);
}

bool Section::SetSectionSyntaxIndicator(SectionSyntaxIndicator_e indicator)
{
    return Set(*this, SYNTAX_INDICATOR, unsigned(indicator));
}

bool Section::SetPrivateIndicator(bool indicator)
{
    return Set(*this, PRIVATE_INDICATOR, indicator);
}

bool Section::SetSectionLength(uint16_t length)
{
    return Set(*this, LENGTH_LOW, length) && Set(*this, LENGTH_HIGH, length >> 8);
}

bool Section::SetTableIdExtension(uint16_t extension)
{
    return Set(*this, EXTENSION_LOW, extension) && Set(*this, EXTENSION_HIGH, extension >> 8);
}

uint8_t Section::GetVersion() const
{
    return Get(*this, VERSION);
}

bool Section::SetVersion(uint8_t version)
{
    return Set(*this, VERSION, version);
}

bool Section::IncrementVersion()
{
    return SetVersion(GetVersion() + 1);
}

bool Section::IsCurrent() const
{
    return Get(*this, CURRENT_NEXT);
}

bool Section::MakeCurrent()
{
    return Set(*this, CURRENT_NEXT, 1);
}

bool Section::MakeNext()
{
    return Set(*this, CURRENT_NEXT, 0);
}

uint8_t Section::GetNumber() const
{
    return Get(*this, NUMBER);
}

uint8_t Section::GetLastNumber() const
{
    return Get(*this, LAST_NUMBER);
}

bool Section::SetSegment(uint8_t number, uint8_t lastNumber)
{
    return number <= lastNumber && Set(*this, NUMBER, number) && Set(*this, LAST_NUMBER, lastNumber);
}

bool Section::IncrementLastNumber()
{
    return GetLastNumber() != LAST_NUMBER.Ones() && Set(*this, LAST_NUMBER, GetLastNumber() + 1);
}

uint8_t* Section::GetDataPtr()
{
    return m_Data.size() >= GetHeaderSize() ? m_Data.data() + GetHeaderSize() : nullptr;
}

uint8_t const* Section::GetDataPtr() const
{
    return const_cast<Section*>(this)->GetDataPtr();
}

size_t Section::GetDataLength() const
{
    return GetSectionLength() > GetOverhead() ? GetSectionLength() - GetOverhead() : 0;
}

ByteSlice Section::GetPayload() const
{
    return m_Data.Sub(GetHeaderSize(), GetDataLength());
}

bool Section::SetDataLength(size_t length, bool exact)
{
    if (length > GetMaxDataLength())
        return false;
    auto const sectionLength = uint16_t(length + GetOverhead());
    return SetSectionLength(exact ? sectionLength : std::max(sectionLength, GetSectionLength()));
}

bool Section::GrowDataUntil(uint8_t const* end)
{
    return GetDataPtr() && SetDataLength(size_t(end - GetDataPtr()), false);
}

bool Section::SetReservedFields()
{
    return Set(*this, RESERVED, RESERVED.Ones()) && (!IsLongForm() || Set(*this, RESERVED_2, RESERVED_2.Ones()));
}

bool Section::CheckReservedFields() const
{
    return Get(*this, RESERVED) == RESERVED.Ones() && (!IsLongForm() || Get(*this, RESERVED_2) == RESERVED_2.Ones());
}

uint32_t Section::CalculateCrc() const
{
    size_t const trailer = IsLongForm() ? std::min(CRC_SIZE, GetSectionSize()) : 0;
    auto const bytes = PeekSectionBytes();
    return Qen::Crc::Mpeg2(bytes.first(std::min(bytes.size(), GetSectionSize() - trailer)));
}

uint8_t* Section::FindCrc() const
{
    bool const present = IsLongForm() && GetSectionLength() >= GetOverhead() && GetSectionSize() <= m_Data.size();
    return present ? m_Data.data() + GetSectionSize() - CRC_SIZE : nullptr;
}

uint32_t Section::GetCrc() const
{
    uint8_t const* const crc = FindCrc();
    return crc ? LoadBe32(crc) : 0;
}

bool Section::IsConsistent() const
{
    if (GetSectionSize() != m_Data.size())
        return false;
    return !IsLongForm() || (FindCrc() && CalculateCrc() == GetCrc());
}

void Section::Finalize()
{
    SetReservedFields();
    if (uint8_t* const crc = FindCrc())
        StoreBe32(crc, CalculateCrc());
}

size_t Section::GetPacketCount() const
{
    if (m_Data.empty())
        return 0;
    return (POINTER_FIELD_SIZE + GetSectionSize() + TsPacket::MAX_PAYLOAD_SIZE - 1) / TsPacket::MAX_PAYLOAD_SIZE;
}

bool Section::GetPacket(TsPacket& packet, size_t part) const
{
    if (part >= GetPacketCount())
        return false;
    packet.SetAdaptationFieldControl(TsPacket::AdaptationFieldControl_e::PayloadOnly);
    packet.SetPayloadUnitStartIndicator(part == 0);

    uint8_t* out = packet.GetTsPacketPointer() + TsPacket::HEADER_SIZE;
    uint8_t* const end = out + TsPacket::MAX_PAYLOAD_SIZE;
    if (part == 0)
        *out++ = 0; // pointer_field
    size_t const held = std::min(GetSectionSize(), m_Data.size());
    size_t const offset = part == 0 ? 0 : std::min(part * TsPacket::MAX_PAYLOAD_SIZE - POINTER_FIELD_SIZE, held);
    out = std::copy_n(m_Data.data() + offset, std::min(held - offset, size_t(end - out)), out);
    std::fill(out, end, TsPacket::STUFFING_BYTE);
    return true;
}

void Section::Format(std::ostream& stream) const
{
    Section_t{*this}.Format(stream, true, 0);
}

void Section::Section_t::Format(std::ostream& stream, bool printName, unsigned indent) const
{
    Qen::CFieldPrinter const printer(stream, indent);
    if (printName)
        printer.Name("Section_t");
    auto const print = [&](char const* name, Field field) { printer.Field(name, Get(section, field), field.width); };

    print("table_id", TABLE_ID);
    print("section_syntax_indicator", SYNTAX_INDICATOR);
    print("private_indicator", PRIVATE_INDICATOR);
    print("reserved", RESERVED);
    printer.Field("section_length", section.GetSectionLength(), 12);
    if (section.IsLongForm()) {
        printer.Field("table_id_extension", section.GetTableIdExtension(), 16);
        print("reserved_2", RESERVED_2);
        print("version_number", VERSION);
        print("current_next_indicator", CURRENT_NEXT);
        print("section_number", NUMBER);
        print("last_section_number", LAST_NUMBER);
    }
    printer.Bytes("private_data_byte", section.GetPayload());
    if (section.IsLongForm())
        printer.Field("CRC_32", section.GetCrc(), 32);
}

} // namespace Vyr
