#include <vyr/anc/scte/Scte35Defragmenter.h>

#include <vyr/anc/scte/SpliceInfoSection.h>

namespace Vyr {
namespace {

/// A packet in which a section begins spends a byte on pointer_field, so a fuller fragment is the middle of one.
constexpr size_t MAX_FIRST_FRAGMENT_SIZE = TsPacket::MAX_PAYLOAD_SIZE - 1;

} // namespace

void Scte35Defragmenter::PutFragment(Fragment const& fragment)
{
    ByteView input = fragment.GetData();
    if (m_SectionSize == 0) {
        if (!CollectUpTo(input, Section::SHORT_HEADER_SIZE) || input.empty())
            return;
        Section const header(GetCollected(), false);
        if (header.GetTableId() != SpliceInfoSection::TABLE_ID || fragment.GetSize() > MAX_FIRST_FRAGMENT_SIZE) {
            Restart(Pcr());
            return;
        }
        m_SectionSize = header.GetSectionSize();
    }
    if (!CollectUpTo(input, m_SectionSize))
        return;

    Scte35Au const unit(GetCollected().Clone(), Pcr());
    Restart(Pcr());
    m_SectionSize = 0;
    Publish(unit);
}

} // namespace Vyr
