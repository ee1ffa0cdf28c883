#pragma once

#include <vyr/Export.h>
#include <vyr/ts/section/Section.h>

#include <compare>
#include <vector>

namespace Vyr {

/// A set of conditions on the bytes of a section. A value, ordered so that it can serve as a key.
class VYR_API SectionFilter {
public:
    /// Holds when `(section[offset] & mask) >> shift` equals `value`.
    struct FilterCriteria_t {
        uint32_t offset;
        uint32_t value;
        uint32_t mask;
        uint32_t shift;

        auto operator<=>(FilterCriteria_t const&) const = default;
    };

    /// Matches every section.
    SectionFilter() = default;
    SectionFilter(SectionFilter const&) = default;
    SectionFilter& operator=(SectionFilter const&) = default;
    virtual ~SectionFilter();

    void Clear() { m_Criteria.clear(); }
    /// Criteria add up: with two values for one field the filter matches nothing.
    void AddCriteria(unsigned value, unsigned offset, unsigned mask, unsigned shift);
    /// Whether every criterion holds; one beyond the end of the section does not.
    bool CheckSection(Section const& section) const;

    auto operator<=>(SectionFilter const&) const = default;

private:
    std::vector<FilterCriteria_t> m_Criteria; ///< Ascending, without duplicates.
};

/// A filter on the fields of the section header (ISO/IEC 13818-1, 2.4.4.10).
class VYR_API TableFilter : public SectionFilter {
public:
    void SetTableId(unsigned tableId) { AddCriteria(tableId, 0, 0xFF, 0); }
    void SetSectionSyntaxIndicator(Section::SectionSyntaxIndicator_e form) { AddCriteria(unsigned(form), 1, 0x80, 7); }
    void SetPrivateIndicator(Section::PrivateIndicator_e indicator) { AddCriteria(unsigned(indicator), 1, 0x40, 6); }
    void SetTableIdExt(unsigned extension)
    {
        AddCriteria(extension >> 8 & 0xFF, 3, 0xFF, 0);
        AddCriteria(extension & 0xFF, 4, 0xFF, 0);
    }
    void SetCurrentNext(unsigned current) { AddCriteria(current, 5, 0x01, 0); }
    void SetVersion(unsigned version) { AddCriteria(version, 5, 0x3E, 1); }
    void SetLastSectionNumber(uint8_t number) { AddCriteria(number, 7, 0xFF, 0); }
};

} // namespace Vyr
