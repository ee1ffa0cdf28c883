/*
 * Answers questions about splice commands straight from their bytes. The event and time_signal
 * getters run a SpliceSyntax operation over GetData() on each call and keep no result, so reading
 * ten fields parses the command ten times. The same operations serve three ends: Parse() without a
 * printer gives the values, Parse() with one also writes them out, and Trim() uses only how far
 * the reader got. Each Format(stream) wraps the bytes in the matching _t struct and prints that
 * with its name.
 */
#include <vyr/anc/scte/SpliceCommands.h>

#include "anc/scte/SpliceSyntax.h"

namespace Vyr {
namespace {

/// What one of SpliceSyntax's operations makes of the bytes.
template <typename Structure>
auto Parse(ByteView bytes, Structure structure, std::optional<Qen::CFieldPrinter> const& printer = {})
{
    FieldReader reader(bytes);
    return (SpliceSyntax(reader, printer).*structure)();
}

/// As many of the bytes as the structure takes.
template <typename Structure>
ByteSlice Trim(ByteSlice const& bytes, Structure structure)
{
    FieldReader reader(bytes);
    (SpliceSyntax(reader).*structure)();
    // The length comes from the fields read, not from a stated size: a cancelled splice_insert
    // takes 32 + 1 + 7 bits, so the first 5 bytes are kept and whatever follows them is cut off.
    return bytes.Sub(0, reader.BytePosition());
}

// Returns the printer even when the name is left out, because the caller hands it on to Parse()
// for the fields.
Qen::CFieldPrinter BeginPrintout(std::ostream& stream, std::string_view name, bool printName, size_t indent)
{
    Qen::CFieldPrinter const printer(stream, indent);
    if (printName)
        printer.Name(name);
    return printer;
}

} // namespace

void SpliceTime_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    Parse(bytes, &SpliceSyntax::ReadSpliceTime, BeginPrintout(stream, "SpliceTime_t", printName, indent));
}

void BreakDuration_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    Parse(bytes, &SpliceSyntax::ReadBreakDuration, BeginPrintout(stream, "BreakDuration_t", printName, indent));
}

void SpliceNull::SpliceNull_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    // This command has no fields, so its bytes are not parsed and only the name can appear.
    BeginPrintout(stream, "SpliceNull_t", printName, indent);
}

void SpliceNull::Format(std::ostream& stream) const
{
    SpliceNull_t{GetData()}.Format(stream, true, 0);
}

void BandwidthReservation::BandwidthReservation_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    BeginPrintout(stream, "BandwidthReservation_t", printName, indent);
}

void BandwidthReservation::Format(std::ostream& stream) const
{
    BandwidthReservation_t{GetData()}.Format(stream, true, 0);
}

bool TimeSignal::HasPtsTime() const
{
    // False both when time_specified_flag is 0 and when the data ends before the 33 bits of
    // pts_time do.
    return Parse(GetData(), &SpliceSyntax::ReadTimeSignal).has_value();
}

uint64_t TimeSignal::GetPtsTime() const
{
    // 0 is also a legal time, so only HasPtsTime() tells "none given" from "time zero".
    return Parse(GetData(), &SpliceSyntax::ReadTimeSignal).value_or(0);
}

ByteSlice TimeSignal::GetCommandBuffer() const
{
    return Trim(GetData(), &SpliceSyntax::ReadTimeSignal);
}

void TimeSignal::TimeSignal_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    Parse(bytes, &SpliceSyntax::ReadTimeSignal, BeginPrintout(stream, "TimeSignal_t", printName, indent));
}

void TimeSignal::Format(std::ostream& stream) const
{
    TimeSignal_t{GetData()}.Format(stream, true, 0);
}

// clang-format off
uint32_t SpliceEvent::GetEventId() const { return Read().id; }
// Source and number are two parts of the one 32-bit id: 0x50000007 gives source 5 (the top 4 bits)
// and number 7 (the low 28).
uint8_t SpliceEvent::GetEventSource() const { return Read().GetSource(); }
uint32_t SpliceEvent::GetEventNumber() const { return Read().GetNumber(); }
// Reading stops after this flag when it is set, so for a cancelled event the getters for the later
// fields return false or 0.
bool SpliceEvent::GetCancelIndicator() const { return Read().cancelled; }
bool SpliceEvent::GetNetworkEvent() const { return Read().outOfNetwork; }
bool SpliceEvent::GetProgramSpliceFlag() const { return Read().programSplice; }
bool SpliceEvent::GetDurationFlag() const { return Read().hasDuration; }
// False without a break_duration as well; GetDurationFlag() tells whether the structure was
// announced.
bool SpliceEvent::GetAutoReturnFlag() const { return Read().breakDuration.autoReturn; }
uint64_t SpliceEvent::GetBreakDuration() const { return Read().breakDuration.duration; }
uint16_t SpliceEvent::GetUniqueProgramId() const { return Read().uniqueProgramId; }
uint8_t SpliceEvent::GetAvailNum() const { return Read().availNum; }
uint8_t SpliceEvent::GetAvailsExpected() const { return Read().availsExpected; }

bool SpliceInsert::GetSpliceImmediateFlag() const { return Read().immediate; }
// Empty for an immediate splice, a cancelled event, a splice told per component, or a splice_time
// that names no time.
bool SpliceInsert::HasPtsTime() const { return Read().ptsTime.has_value(); }
uint64_t SpliceInsert::GetPtsTime() const { return Read().ptsTime.value_or(0); }
// clang-format on

SpliceEventFields_t SpliceInsert::Read() const
{
    return Parse(GetData(), &SpliceSyntax::ReadSpliceInsert);
}

ByteSlice SpliceInsert::GetCommandBuffer() const
{
    return Trim(GetData(), &SpliceSyntax::ReadSpliceInsert);
}

void SpliceInsert::SpliceInsert_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    Parse(bytes, &SpliceSyntax::ReadSpliceInsert, BeginPrintout(stream, "SpliceInsert_t", printName, indent));
}

void SpliceInsert::Format(std::ostream& stream) const
{
    SpliceInsert_t{GetData()}.Format(stream, true, 0);
}

SpliceEventFields_t SpliceSchedule::Event::Read() const
{
    return Parse(GetData(), &SpliceSyntax::ReadScheduleEvent);
}

uint32_t SpliceSchedule::Event::GetUtcSpliceTime() const
{
    // Set only for a program splice. It stays 0 for a cancelled event and for one that gives its
    // times per component, since those times are skipped.
    return Read().utcSpliceTime;
}

ByteSlice SpliceSchedule::Event::GetBuffer() const
{
    return Trim(GetData(), &SpliceSyntax::ReadScheduleEvent);
}

void SpliceSchedule::Event::SpliceScheduleEvent_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    Parse(bytes, &SpliceSyntax::ReadScheduleEvent, BeginPrintout(stream, "SpliceScheduleEvent_t", printName, indent));
}

void SpliceSchedule::Event::Format(std::ostream& stream) const
{
    SpliceScheduleEvent_t{GetData()}.Format(stream, true, 0);
}

uint8_t SpliceSchedule::GetEventCount() const
{
    // The count the command declares. Truncated data can hold fewer events, so GetEvent() may
    // return null for an index below it.
    return FieldReader(GetData()).U8();
}

Qen::CSharedPtr<SpliceSchedule::Event> SpliceSchedule::GetEvent(uint8_t index) const
{
    FieldReader reader(GetData());
    // This read also moves the reader past splice_count to the first event, which the loop below
    // relies on.
    if (index >= reader.U8())
        return {};
    size_t start = 0;
    // Events differ in length, so those before the wanted one must be parsed to find its start.
    // With a cancelled first event of 5 bytes, index 1 starts at 1 + 5 = 6.
    for (unsigned i = 0; i <= index; ++i) {
        start = reader.BytePosition();
        SpliceSyntax(reader).ReadScheduleEvent();
    }
    // A truncated event gives null rather than an event with part of its fields.
    if (!reader.Ok())
        return {};
    return Qen::MakeShared<Event>(GetData().Sub(start, reader.BytePosition() - start));
}

ByteSlice SpliceSchedule::GetCommandBuffer() const
{
    return Trim(GetData(), &SpliceSyntax::ReadSpliceSchedule);
}

void SpliceSchedule::SpliceSchedule_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    Parse(bytes, &SpliceSyntax::ReadSpliceSchedule, BeginPrintout(stream, "SpliceSchedule_t", printName, indent));
}

void SpliceSchedule::Format(std::ostream& stream) const
{
    SpliceSchedule_t{GetData()}.Format(stream, true, 0);
}

} // namespace Vyr
