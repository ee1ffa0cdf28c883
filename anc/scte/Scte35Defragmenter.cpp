#include <vyr/anc/scte/Scte35Defragmenter.h>

#include <qen/Crc.h>
#include <vyr/anc/scte/SpliceInfoSection.h>

namespace Vyr {
namespace {

/// A section_length below 3 leaves no room for the header that follows it; the table engine skips such a section.
constexpr size_t MIN_SECTION_SIZE = 6;

} // namespace

// Sections follow one another until stuffing fills the rest of the packet (ISO/IEC 13818-1 2.4.4).
void Scte35Defragmenter::PutFragment(Fragment const& fragment)
{
    if (fragment.BeginsUnit() || fragment.FollowsLoss())
        Reset(); // a section still open has lost its end
    if (fragment.FollowsLoss() && !fragment.BeginsUnit())
        return; // the middle of a section whose start was lost

    // No section begins in a packet without payload_unit_start_indicator, and one with it comes cut at its
    // pointer_field: a fragment that continues a section holds nothing but stuffing after its end.
    bool const isContinued = GetCollectedSize() > 0;
    for (ByteView input = fragment.GetData(); !input.empty();) {
        if (GetCollectedSize() == 0 && input[0] == TsPacket::STUFFING_BYTE)
            return;
        if (m_SectionSize == 0) {
            if (!CollectUpTo(input, Section::SHORT_HEADER_SIZE))
                return;
            Section const header(GetCollected(), false);
            if (header.GetTableId() != SpliceInfoSection::TABLE_ID || header.GetSectionSize() > Section::MAX_SIZE) {
                Reset();
                return;
            }
            m_SectionSize = header.GetSectionSize();
        }
        if (!CollectUpTo(input, m_SectionSize))
            return;
        PublishSection();
        if (isContinued)
            return; // what stands after its end is stuffing, or damage
    }
}

/// A splice_info_section ends in a CRC_32 (SCTE 35, splice_info_section()): one that fails it lost bytes on the way.
void Scte35Defragmenter::PublishSection()
{
    ByteSlice const section = GetCollected();
    if (section.size() < MIN_SECTION_SIZE || Qen::Crc::Mpeg2(section) != 0) {
        Reset();
        return;
    }
    Scte35Au const unit(section.Clone(), Pcr());
    Reset();
    Publish(unit);
}

void Scte35Defragmenter::Reset()
{
    Restart(Pcr());
    m_SectionSize = 0;
}

} // namespace Vyr
