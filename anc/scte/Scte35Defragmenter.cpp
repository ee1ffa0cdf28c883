#include <vyr/anc/scte/Scte35Defragmenter.h>

#include <qen/Crc.h>
#include <vyr/anc/scte/SpliceInfoSection.h>

namespace Vyr {
namespace {

/// A packet in which a section begins spends a byte on pointer_field, so a fuller fragment is the middle of one.
constexpr size_t MAX_FIRST_FRAGMENT_SIZE = TsPacket::MAX_PAYLOAD_SIZE - 1;

/// Fragments do not mark the start of a section, and the middle of one may hold any bytes: so this asks for a whole
/// section with its CRC, or for a full first packet with the usual header.
bool SurelyBeginsSection(ByteSlice const& data)
{
    SpliceInfoSection const section(data);
    if (section.GetTableId() != SpliceInfoSection::TABLE_ID)
        return false;
    if (section.GetSectionSize() <= data.size())
        return Qen::Crc::Mpeg2(section.GetSectionBuffer()) == 0;
    return data.size() == MAX_FIRST_FRAGMENT_SIZE && !section.IsLongForm() && section.GetProtocolVersion() == 0;
}

} // namespace

void Scte35Defragmenter::PutFragment(Fragment const& fragment)
{
    if (GetCollectedSize() > 0 && SurelyBeginsSection(fragment.GetData()))
        Reset(); // the end of the open section was lost

    // Sections follow one another until stuffing fills the rest of the packet (ISO/IEC 13818-1 2.4.4). A section
    // that began in an earlier fragment ends where stuffing or the fragment does: no section begins in a packet
    // without payload_unit_start_indicator, and one with it comes cut at its pointer_field. Anything else after it
    // shows that a lost packet let the start of another section stand in for its end.
    bool isContinued = GetCollectedSize() > 0;
    for (ByteView input = fragment.GetData(); !input.empty();) {
        if (GetCollectedSize() == 0 && input[0] == TsPacket::STUFFING_BYTE)
            return;
        if (m_SectionSize == 0) {
            if (!CollectUpTo(input, Section::SHORT_HEADER_SIZE) || input.empty())
                return;
            Section const header(GetCollected(), false);
            if (header.GetTableId() != SpliceInfoSection::TABLE_ID || fragment.GetSize() > MAX_FIRST_FRAGMENT_SIZE) {
                Reset();
                return;
            }
            m_SectionSize = header.GetSectionSize();
        }
        if (!CollectUpTo(input, m_SectionSize))
            return;
        if (std::exchange(isContinued, false) && !input.empty() && input[0] != TsPacket::STUFFING_BYTE) {
            Reset();
            input = fragment.GetData();
            continue;
        }

        Scte35Au const unit(GetCollected().Clone(), Pcr());
        Reset();
        Publish(unit);
    }
}

void Scte35Defragmenter::Reset()
{
    Restart(Pcr());
    m_SectionSize = 0;
}

} // namespace Vyr
