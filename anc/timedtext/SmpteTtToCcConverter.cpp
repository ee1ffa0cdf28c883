/*
 * Turns each caption window of a timed text document into cc_data() units that carry CEA-608 and
 * DTVCC side by side. For a window, the NTSC generator first queues its CEA-608 pairs; then the
 * DTVCC blocks are built into m_Channel and cut into packets, each of which takes one queued pair
 * along. Pairs left over after the last row go out in packets of their own. The program's context,
 * chosen at the start of Receive, supplies the service number and the window ids that alternate
 * between windows.
 */
#include <vyr/anc/timedtext/SmpteTtToCcConverter.h>

#include "anc/timedtext/CaptionCharacters.h"
#include "anc/timedtext/DtvccCodes.h"

#include <qen/Log.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <algorithm>
#include <cmath>
#include <ranges>

namespace Vyr {
namespace {

using CcFieldIds_e = SmpteTtToCcConverter::CcFieldIds_e;
using NtscPair = SmpteTtToNtscGenerator::NtscCodePair_t;

/// The constructs of each cc_data(): one for CEA-608, and the others for DTVCC.
constexpr size_t CC_COUNT = 10;
// One construct is set aside for CEA-608, so 2 * (10 - 1) = 18 bytes of DTVCC fit in a packet.
constexpr size_t MAX_DTVCC_BYTES = 2 * (CC_COUNT - 1);
// A null character with its odd parity bit set, twice; sent when no caption pair is queued.
constexpr NtscPair NTSC_PADDING = {0x80, 0x80};

/// Invalid for what is not a time.
Pcr SecondsToPts(double seconds)
{
    double const ticks = std::fmod(std::round(seconds * Pcr::BASE_FREQUENCY), Pcr::BASE_RANGE);
    Pcr pts;
    // NaN fails this comparison as negative times do, and the time stamp then stays unset.
    if (ticks >= 0)
        pts.SetBase(static_cast<uint64_t>(ticks));
    return pts;
}

/// A window shows from the time at which the latest of its captions begins; the others show already.
double GetShowTime(CaptionWindow const& window)
{
    // The maximum of an empty range is undefined, so the window must hold a row; Receive skips
    // empty ones.
    return std::ranges::max(window | std::views::values |
                            std::views::transform([](RowInfo_t const& row) { return row.caption.begin; }));
}

void WriteCcHeader(FieldWriter& writer, size_t ccCount)
{
    writer.Reserved(1);
    writer.Flag(true); // process_cc_data_flag
    writer.Flag(false);
    writer.Bits(ccCount, 5);
    writer.Reserved(8);
}

void WriteCcPair(FieldWriter& writer, bool valid, CcFieldIds_e type, uint8_t first, uint8_t second)
{
    writer.Reserved(5);
    writer.Flag(valid);
    writer.Bits(type, 2);
    writer.U8(first);
    writer.U8(second);
}

// ATSC A/53, cc_data(). `dtvcc` is a whole number of pairs.
ByteSlice BuildCcData(NtscPair const& ntsc, ByteView dtvcc, bool start)
{
    FieldWriter writer;
    WriteCcHeader(writer, CC_COUNT);
    WriteCcPair(writer, true, CcFieldIds_e::Cea608Field1, ntsc.first, ntsc.second);
    // Runs over all nine DTVCC constructs whatever the data size, because the header has already
    // announced CC_COUNT of them; the unused ones are marked invalid.
    for (size_t i = 0; i < MAX_DTVCC_BYTES; i += 2) {
        auto const type = start && i == 0 ? CcFieldIds_e::DtvccStart : CcFieldIds_e::DtvccData;
        if (i < dtvcc.size())
            WriteCcPair(writer, true, type, dtvcc[i], dtvcc[i + 1]);
        else
            WriteCcPair(writer, false, type, 0, 0);
    }
    return writer.ToSlice();
}

} // namespace

void SmpteTtToCcConverter::Receive(unsigned int program, SmpteTtParser::SmpteData_t const& document)
{
    UpdateProgramContext(program);
    m_Timescale = document.timescale;
    for (auto const& window : CreateWindowArray(document)) {
        if (window.empty())
            continue;
        // Must come before the DTVCC packets are built: they draw on the pairs queued here.
        m_NtscGenerator.ProcessWindow(window);
        BuildCaptionChannelPacket(program, window);
        UpdateCurrentWindowId();
    }
}

void SmpteTtToCcConverter::UpdateProgramContext(unsigned int program)
{
    m_Context = &m_Programs[program];
}

void SmpteTtToCcConverter::UpdateCurrentWindowId()
{
    std::swap(m_Context->currentWindowId, m_Context->previousWindowId);
}

void SmpteTtToCcConverter::BuildCaptionChannelPacket(unsigned int program, CaptionWindow const& window)
{
    auto const& top = window.begin()->second;
    Pcr pts;
    if (m_Timescale != 0)
        pts = SecondsToPts(GetShowTime(window));
    else
        Qen::MyPrintf("%s()%d: timescale should not be zero.", __func__, __LINE__);

    uint8_t const service = m_Context->service;
    AddBlockDataToChannel(BuildC1WindowBlock(top, service, m_Context->currentWindowId, window.size()), true, true);
    ProcessChannelData(program, pts);

    // The carriage return goes before each row: one after the last would scroll the top row out of the window.
    size_t position = 0;
    for (auto const& [key, row] : window) {
        AddBlockDataToChannel(BuildC0Block(service, Dtvcc::CARRIAGE_RETURN), true, true);
        ProcessChannelData(program, pts);

        // Rows are numbered from 0 in the order of the map, not by their keys.
        AddBlockDataToChannel(BuildSetPenLocationBlock(service, position++), true, false);
        AddBlockDataToChannel(BuildSetPenAttributeAndColorBlock(row.style, service), false, true);
        ProcessChannelData(program, pts);

        // A long row takes several packets.
        auto const text = ToCea708Characters(row.caption.text) + char{Dtvcc::ETX};
        for (std::string_view rest = text; !rest.empty();) {
            size_t const taken = BuildTextIntoChannel(rest, service);
            ProcessChannelData(program, pts);
            // Text that cannot be taken would otherwise keep this loop running forever.
            if (taken == 0)
                break;
            rest.remove_prefix(taken);
        }
    }

    for (NtscPair pair; m_NtscGenerator.GetNtscPair(pair);)
        SendNtscCcPacket(program, pts, pair);
}

void SmpteTtToCcConverter::ProcessChannelData(unsigned int program, Pcr const& pts)
{
    // 40 bytes, for example, leave as packets of 18, 18 and 4, and the first alone is marked as a
    // start.
    for (size_t offset = 0; offset < m_ChannelSize; offset += MAX_DTVCC_BYTES) {
        size_t const size = std::min(MAX_DTVCC_BYTES, m_ChannelSize - offset);
        SendCcPacket(program, ByteView(m_Channel).subspan(offset, size), pts, offset == 0);
    }
    ClearChannel();
}

void SmpteTtToCcConverter::SendCcPacket(unsigned int program, ByteView dtvcc, Pcr const& pts, bool start)
{
    NtscPair pair = NTSC_PADDING;
    // Leaves the padding in place when the queue is empty.
    m_NtscGenerator.GetNtscPair(pair);
    Publish(program, {pts, BuildCcData(pair, dtvcc, start)});
}

void SmpteTtToCcConverter::SendNtscCcPacket(unsigned int program, Pcr const& pts, NtscPair const& pair)
{
    Publish(program, {pts, BuildCcData(pair, {}, false)});
}

} // namespace Vyr
