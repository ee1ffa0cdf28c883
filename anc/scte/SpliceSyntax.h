#pragma once

#include <qen/FieldPrinter.h>
#include <vyr/foundation/bits/FieldReader.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace Vyr {

struct SpliceBreak_t {
    bool autoReturn = false;
    uint64_t duration = 0;
};

struct SpliceEventFields_t {
    static constexpr unsigned NUMBER_BITS = 28;

    uint8_t GetSource() const { return static_cast<uint8_t>(id >> NUMBER_BITS); }
    uint32_t GetNumber() const { return id & ((1u << NUMBER_BITS) - 1); }

    uint32_t id = 0;
    bool cancelled = false;
    bool outOfNetwork = false;
    bool programSplice = false;
    bool hasDuration = false;
    bool immediate = false;
    std::optional<uint64_t> ptsTime;
    uint32_t utcSpliceTime = 0;
    SpliceBreak_t breakDuration;
    uint16_t uniqueProgramId = 0;
    uint8_t availNum = 0;
    uint8_t availsExpected = 0;
};

/// The syntax of the SCTE 35 commands, told once: each operation reads a structure and, given a printer, prints it.
class SpliceSyntax {
public:
    explicit SpliceSyntax(FieldReader& reader, std::optional<Qen::CFieldPrinter> printer = {})
        : m_Reader(reader), m_Printer(printer)
    {}

    /// The pts_time, if one is specified.
    std::optional<uint64_t> ReadSpliceTime();
    SpliceBreak_t ReadBreakDuration();
    std::optional<uint64_t> ReadTimeSignal();
    SpliceEventFields_t ReadSpliceInsert() { return ReadEvent(EventKind_e::Insert); }
    SpliceEventFields_t ReadScheduleEvent() { return ReadEvent(EventKind_e::Scheduled); }
    void ReadSpliceSchedule();
    /// Whether the command's own fields tell its length: splice_null, bandwidth_reservation and the three above.
    static bool IsReadCommand(uint8_t type);
    /// Any other command is skipped by `length`, its splice_command_length.
    void ReadCommand(uint8_t type, uint16_t length);

private:
    enum class EventKind_e { Insert, Scheduled };

    SpliceEventFields_t ReadEvent(EventKind_e kind);
    void ReadInsertTiming(SpliceEventFields_t& event);
    void ReadScheduledTiming(SpliceEventFields_t& event);

    template <typename T = uint64_t>
    T Field(std::string_view name, unsigned bits)
    {
        uint64_t const value = m_Reader.Bits(bits);
        Print(name, value, bits);
        return static_cast<T>(value);
    }

    bool Flag(std::string_view name) { return Field<bool>(name, 1); }
    void Print(std::string_view name, uint64_t value, unsigned bits) const;
    /// For the fields of a nested structure.
    SpliceSyntax Member(std::string_view name) const;

    FieldReader& m_Reader;
    std::optional<Qen::CFieldPrinter> m_Printer;
};

} // namespace Vyr
