/*
 * Converts a time and date table between its short section, a 40-bit coded time and seconds since
 * 1970. ParseTable and SetUtcTime set m_UtcTimeRaw and m_UtcTime as a pair, and CreateTable writes
 * the raw one. The section is put together here field by field, as it has no long header for
 * TableBuilder to fill.
 */
#include <vyr/ts/table/Tdt.h>

#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

namespace Vyr {
namespace {

constexpr uint16_t UTC_TIME_SIZE = 5;
// The Modified Julian Date of 1 January 1970, which shifts the coded day to the Unix epoch.
constexpr uint32_t MJD_OF_1970 = 40587;
constexpr uint32_t SECONDS_PER_DAY = 86400;

int64_t FromBcd(uint8_t digits)
{
    return (digits >> 4) * 10 + (digits & 0x0F);
}

// Holds for values below 100, which fill two digits: 45 becomes 4 << 4 | 5, or 0x45. FromBcd is
// the inverse.
uint64_t ToBcd(uint64_t value)
{
    return value / 10 << 4 | value % 10;
}

} // namespace

bool Tdt::ParseTable(SectionList const& table)
{
    if (table.GetTableId() != TABLE_ID)
        return false;
    auto const section = table.GetSection(0);
    FieldReader reader(section->GetSectionBuffer());
    reader.SkipBytes(Section::SHORT_HEADER_SIZE);
    uint64_t const raw = reader.Bits(40);

    *this = Tdt();
    // A section of another length is not refused: the result is still true, and the object keeps
    // the defaults it was just given.
    if (reader.Ok() && section->GetSectionLength() == UTC_TIME_SIZE) {
        // The day stands in the top 16 of the 40 bits, above three bytes for hours, minutes and
        // seconds. Day 40588 gives 86400.
        uint32_t const midnight = (uint32_t(raw >> 24) - MJD_OF_1970) * SECONDS_PER_DAY;
        m_UtcTimeRaw = raw;
        m_UtcTime =
            midnight + FromBcd(uint8_t(raw >> 16)) * 3600 + FromBcd(uint8_t(raw >> 8)) * 60 + FromBcd(uint8_t(raw));
    }
    return true;
}

void Tdt::SetUtcTime(int64_t seconds)
{
    uint64_t const mjd = uint64_t(seconds) / SECONDS_PER_DAY + MJD_OF_1970;
    uint64_t const ofDay = uint64_t(seconds) % SECONDS_PER_DAY;
    m_UtcTime = seconds;
    // 90061 seconds are day 40588, or 0x9E8C, at 01:01:01, which gives 0x9E8C010101.
    m_UtcTimeRaw = mjd << 24 | ToBcd(ofDay / 3600) << 16 | ToBcd(ofDay / 60 % 60) << 8 | ToBcd(ofDay % 60);
}

SectionList Tdt::CreateTable() const
{
    FieldWriter writer;
    writer.U8(TABLE_ID);
    writer.Flag(false); // section_syntax_indicator
    writer.Reserved(3);
    writer.Bits(UTC_TIME_SIZE, 12);
    writer.Bits(m_UtcTimeRaw, 40);

    SectionList table;
    table.SetSectionCount(1);
    table.SetSection(0, Section(writer.ToSlice(), false));
    return table;
}

} // namespace Vyr
