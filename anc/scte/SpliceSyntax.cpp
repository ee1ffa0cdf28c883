/*
 * Reads the SCTE 35 commands field by field, printing each named field as it goes if there is a
 * printer. All nested SpliceSyntax objects share the caller's FieldReader by reference, so a
 * member structure moves the parent's position on and the order of calls must follow the order of
 * the bits. Nothing here throws or returns an error on short data: callers ask the reader's Ok().
 */
#include "anc/scte/SpliceSyntax.h"

#include <vyr/anc/scte/SpliceCommands.h>

#include <string>

namespace Vyr {

// SCTE 35, splice_time()
std::optional<uint64_t> SpliceSyntax::ReadSpliceTime()
{
    // The flag decides the size: 1 + 7 bits, one byte, without a time, or 1 + 6 + 33 bits, five
    // bytes, with one.
    if (!Flag("time_specified_flag")) {
        Field("reserved2", 7);
        return std::nullopt;
    }
    Field("reserved1", 6);
    uint64_t const ptsTime = Field("pts_time", 33);
    // A time cut off by the end of the data counts as none, so no partial value gets out.
    return m_Reader.Ok() ? std::optional(ptsTime) : std::nullopt;
}

// SCTE 35, break_duration()
SpliceBreak_t SpliceSyntax::ReadBreakDuration()
{
    SpliceBreak_t result;
    result.autoReturn = Flag("auto_return");
    Field("reserved", 6);
    result.duration = Field("duration", 33);
    return result;
}

// SCTE 35, time_signal()
std::optional<uint64_t> SpliceSyntax::ReadTimeSignal()
{
    return Member("splice_time").ReadSpliceTime();
}

// SCTE 35, splice_schedule()
void SpliceSyntax::ReadSpliceSchedule()
{
    auto const count = Field<unsigned>("splice_count", 8);
    // Stops at the first failed read, so a count of 255 over a few bytes does not run through all
    // its rounds.
    for (unsigned i = 0; i < count && m_Reader.Ok(); ++i) {
        std::string name = "splice_events";
        // The index is added only when there is something to tell apart: two events print as
        // splice_events[0] and splice_events[1], a single one as splice_events.
        if (m_Printer && count != 1)
            name += '[' + std::to_string(i) + ']';
        Member(name).ReadScheduleEvent();
    }
}

bool SpliceSyntax::IsReadCommand(uint8_t type)
{
    // splice_null and bandwidth_reservation belong here although ReadCommand() has no branch for
    // them: they have no fields, so reading them takes no bytes. A type listed here without a
    // branch there is treated the same way, so keep the two in step.
    return type == SPLICE_NULL || type == SPLICE_SCHEDULE || type == SPLICE_INSERT || type == TIME_SIGNAL ||
           type == BANDWIDTH_RESERVATION;
}

void SpliceSyntax::ReadCommand(uint8_t type, uint16_t length)
{
    if (type == SPLICE_SCHEDULE)
        ReadSpliceSchedule();
    else if (type == SPLICE_INSERT)
        ReadSpliceInsert();
    else if (type == TIME_SIGNAL)
        ReadTimeSignal();
    else if (!IsReadCommand(type)) // private_command() and the reserved types, whose length only the section tells
        m_Reader.SkipBytes(length);
}

// SCTE 35, splice_insert() and the loop of splice_schedule(), which differ only in how they tell the time
SpliceEventFields_t SpliceSyntax::ReadEvent(EventKind_e kind)
{
    SpliceEventFields_t event;
    event.id = Field<uint32_t>("splice_event_id", 32);
    // Source and number are printed from the id already read; Print() takes no bits from the
    // reader.
    Print("splice_event_source", event.GetSource(), 32 - SpliceEventFields_t::NUMBER_BITS);
    Print("splice_event_number", event.GetNumber(), SpliceEventFields_t::NUMBER_BITS);
    event.cancelled = Flag("splice_event_cancel_indicator");
    Field("reserved", 7);
    // A cancelled event ends here, after 5 bytes, and the remaining members keep their defaults.
    if (event.cancelled)
        return event;

    event.outOfNetwork = Flag("out_of_network_indicator");
    event.programSplice = Flag("program_splice_flag");
    event.hasDuration = Flag("duration_flag");
    // The timing stands between the flags and break_duration, and its length depends on
    // programSplice, so it must be read before going on.
    if (kind == EventKind_e::Insert)
        ReadInsertTiming(event);
    else
        ReadScheduledTiming(event);
    if (event.hasDuration)
        event.breakDuration = Member("break_duration").ReadBreakDuration();
    event.uniqueProgramId = Field<uint16_t>("unique_program_id", 16);
    event.availNum = Field<uint8_t>("avail_num", 8);
    event.availsExpected = Field<uint8_t>("avails_expected", 8);
    return event;
}

void SpliceSyntax::ReadInsertTiming(SpliceEventFields_t& event)
{
    event.immediate = Flag("splice_immediate_flag");
    Field("reserved_2", 4);
    if (event.programSplice) {
        if (!event.immediate)
            event.ptsTime = Member("splice_time").ReadSpliceTime();
        return;
    }
    for (unsigned components = m_Reader.U8(); components > 0; --components) {
        m_Reader.Skip(8); // component_tag
        // The component times are neither kept nor printed, but must be parsed to be passed over,
        // since each takes one byte or five.
        if (!event.immediate)
            SpliceSyntax(m_Reader).ReadSpliceTime();
    }
}

void SpliceSyntax::ReadScheduledTiming(SpliceEventFields_t& event)
{
    Field("reserved_2", 5);
    if (event.programSplice) {
        event.utcSpliceTime = Field<uint32_t>("utc_splice_time", 32);
        return;
    }
    size_t const components = m_Reader.U8();
    // Here each component has a fixed 40 bits, so they can be skipped at once: 3 components are
    // 120 bits, or 15 bytes.
    m_Reader.Skip(components * (8 + 32)); // component_tag, utc_splice_time
}

void SpliceSyntax::Print(std::string_view name, uint64_t value, unsigned bits) const
{
    // After a failed read the value means nothing, so it is not printed.
    if (m_Printer && m_Reader.Ok())
        m_Printer->Field(name, value, bits);
}

SpliceSyntax SpliceSyntax::Member(std::string_view name) const
{
    // With no data left the nested structure gets no printer, which keeps an empty heading out of
    // the printout.
    if (m_Printer && !m_Reader.AtEnd())
        return SpliceSyntax(m_Reader, m_Printer->Member(name));
    return SpliceSyntax(m_Reader);
}

} // namespace Vyr
