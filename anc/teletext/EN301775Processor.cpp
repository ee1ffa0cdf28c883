/*
 * Turns each access unit from the defragmenter into ancillary packets and a subtitle event. PutAu
 * parses the unit into two parallel lists, the whole data units for SMPTE 2031 and their data
 * fields for OP-47, publishes one container built from each, and then hands the unit's bytes to
 * the subtitle listeners.
 */
#include <vyr/anc/teletext/EN301775Processor.h>

#include <qen/Log.h>
#include <vyr/anc/teletext/Rdd8Converter.h>
#include <vyr/anc/teletext/Smpte2031Converter.h>
#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {
namespace {

constexpr uint8_t EBU_TELETEXT_SUBTITLE_DATA = 0x03;
constexpr size_t DATA_UNIT_HEADER_SIZE = 2;

} // namespace

EN301775Processor::EN301775Processor()
{
    m_Defragmenter.Subscribe({this, &EN301775Processor::PutAu});
}

void EN301775Processor::PutAu(AccessUnit const& unit)
{
    auto const* const teletext = dynamic_cast<EN301775Au const*>(&unit);
    if (!teletext) {
        Qen::MyPrintf("Access unit not EN301775Au.");
        return;
    }
    if (!ParsePesData(*teletext))
        return;
    if (!m_Lines.empty())
        PublishAncPackets(unit.GetPts());
    // Reached even when no teletext line was found, since ParsePesData fails only for an empty
    // unit.
    m_SubtitleListeners({SubtitlePesData_t::SUBTITLE_TELETEXT, {unit.GetData().Clone(), unit.GetPts(), unit.GetDts()}});
}

// ETSI EN 301 775, PES_data_field()
bool EN301775Processor::ParsePesData(EN301775Au const& unit)
{
    m_Lines.clear();
    m_DataUnits.clear();
    if (unit.GetSize() == 0)
        return false;

    FieldReader reader(unit.GetData());
    m_DataIdentifier = reader.U8();
    while (!reader.AtEnd()) {
        size_t const start = reader.BytePosition();
        uint8_t const dataUnitId = reader.U8();
        uint8_t const dataUnitLength = reader.U8();
        // Skipping by the length, whatever the id, keeps the reader on the boundaries of the data
        // units.
        reader.SkipBytes(dataUnitLength);
        if (reader.Ok() && dataUnitId == EBU_TELETEXT_SUBTITLE_DATA && dataUnitLength == EN301775Pes::DATA_FIELD_SIZE) {
            // Both lists describe the same unit: this entry keeps the two header bytes, the one in
            // m_Lines starts behind them.
            m_DataUnits.push_back(unit.GetData().Sub(start, DATA_UNIT_HEADER_SIZE + dataUnitLength));
            m_Lines.push_back(m_DataUnits.back().Sub(DATA_UNIT_HEADER_SIZE));
        }
    }
    return true;
}

void EN301775Processor::PublishAncPackets(Pcr const& pts)
{
    AdpContainer op47;
    Rdd8Converter().ConvertTeletextToAncPackets(pts, m_Lines, op47);
    AdpContainer smpte2031;
    Smpte2031Converter().ConvertTeletextToAncPackets(pts, m_DataIdentifier, m_DataUnits, smpte2031);
    m_Lines.clear();
    m_DataUnits.clear();

    Publish(op47);
    Publish(smpte2031);
}

} // namespace Vyr
