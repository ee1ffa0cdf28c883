#include <vyr/ts/engine/SectionFilter.h>

#include <algorithm>

namespace Vyr {

SectionFilter::~SectionFilter() = default;

void SectionFilter::AddCriteria(unsigned value, unsigned offset, unsigned mask, unsigned shift)
{
    FilterCriteria_t const criterion{offset, value, mask, shift};
    auto const position = std::ranges::lower_bound(m_Criteria, criterion);
    if (position == m_Criteria.end() || *position != criterion)
        m_Criteria.insert(position, criterion);
}

bool SectionFilter::CheckSection(Section const& section) const
{
    auto const bytes = section.PeekSectionBytes();
    return std::ranges::all_of(m_Criteria, [&](FilterCriteria_t const& criterion) {
        return criterion.offset < bytes.size() &&
               (bytes[criterion.offset] & criterion.mask) >> (criterion.shift % 32) == criterion.value;
    });
}

} // namespace Vyr
