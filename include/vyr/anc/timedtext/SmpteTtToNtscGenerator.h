#pragma once

#include <vyr/Export.h>
#include <vyr/anc/timedtext/RowInfo.h>

#include <cstdint>
#include <deque>
#include <string_view>

namespace Vyr {

/// Turns caption windows into the CEA-608 byte pairs of pop-on captions on channel CC1. Not thread-safe.
class VYR_API SmpteTtToNtscGenerator {
public:
    struct NtscCodePair_t {
        uint8_t first = 0;
        uint8_t second = 0;

        bool operator==(NtscCodePair_t const&) const = default;
    };

    /// Queues the pairs that load the window and swap it onto the screen.
    void ProcessWindow(CaptionWindow const& window);
    /// Takes the oldest pair; false when there is none.
    bool GetNtscPair(NtscCodePair_t& pair);

    /// The screen row, 0 to 14, of the window's first row: the rows of its top region stand at the height of that
    /// region's top, middle or bottom as its style's display alignment says, or higher if the window's rows would not
    /// fit below.
    static unsigned GetFirstRowIndex(CaptionWindow const& window);

    /// The preamble address code, which indents in steps of four columns. A row above 14 is logged and taken as 0.
    static NtscCodePair_t BuildPac(unsigned rowIndex, uint32_t column);
    static NtscCodePair_t BuildText(uint8_t first, uint8_t second);
    /// "rcl", "enm", "edm" or "eoc". Any other name is logged and gives zeros.
    static NtscCodePair_t BuildControl(std::string_view name);
    /// Sets bit 7 where the low seven bits need it for odd parity.
    static void SetParityBit(uint8_t& byte);

private:
    void QueueText(std::string_view utf8);
    void QueueTwice(NtscCodePair_t const& code);

    std::deque<NtscCodePair_t> m_Pairs;
};

} // namespace Vyr
