#include <vyr/anc/timedtext/SmpteTtToNtscGenerator.h>

#include "anc/timedtext/BlockAlignment.h"
#include "anc/timedtext/CaptionCharacters.h"

#include <qen/Log.h>

#include <algorithm>
#include <bit>
#include <utility>

namespace Vyr {
namespace {

using Pair = SmpteTtToNtscGenerator::NtscCodePair_t;

constexpr std::pair<std::string_view, Pair> CONTROL_CODES[] = {
    {"rcl", {0x14, 0x20}}, // resume caption loading
    {"edm", {0x14, 0x2C}}, // erase displayed memory
    {"enm", {0x14, 0x2E}}, // erase non-displayed memory
    {"eoc", {0x14, 0x2F}}, // end of caption
};

constexpr unsigned SCREEN_ROWS = 15;

/// The preamble address codes for indent 0, from the top row down.
constexpr Pair PREAMBLES[SCREEN_ROWS] = {
    {0x11, 0x50}, {0x11, 0x70}, {0x12, 0x50}, {0x12, 0x70}, {0x15, 0x50}, {0x15, 0x70}, {0x16, 0x50}, {0x16, 0x70},
    {0x17, 0x50}, {0x17, 0x70}, {0x10, 0x50}, {0x13, 0x50}, {0x13, 0x70}, {0x14, 0x50}, {0x14, 0x70},
};

} // namespace

void SmpteTtToNtscGenerator::ProcessWindow(CaptionWindow const& window)
{
    if (window.empty())
        return;
    QueueTwice(BuildControl("rcl"));
    QueueTwice(BuildControl("enm"));
    unsigned rowIndex = GetFirstRowIndex(window);
    for (auto const& [key, row] : window) {
        QueueTwice(BuildPac(rowIndex++, 0));
        QueueText(row.caption.text);
    }
    QueueTwice(BuildControl("edm"));
    QueueTwice(BuildControl("eoc"));
}

bool SmpteTtToNtscGenerator::GetNtscPair(NtscCodePair_t& pair)
{
    if (m_Pairs.empty())
        return false;
    pair = m_Pairs.front();
    m_Pairs.pop_front();
    return true;
}

unsigned SmpteTtToNtscGenerator::GetFirstRowIndex(CaptionWindow const& window)
{
    if (window.empty() || window.size() > SCREEN_ROWS)
        return 0;
    unsigned const lowest = SCREEN_ROWS - static_cast<unsigned>(window.size());
    // The rows of the top region are set in it by its alignment; those of the regions below follow them.
    auto const& top = window.begin()->second;
    auto const topRows = std::ranges::count_if(
        window, [&top](auto const& row) { return row.second.caption.region == top.caption.region; });
    auto const alignment = GetBlockAlignment(top.layout, top.style.displayAlign);
    float const line = (SCREEN_ROWS - 1) * alignment.height / 100;
    // A block that would reach above the screen from a line on it starts at the top row.
    float const wanted = line >= 0 ? std::max(line - alignment.above * static_cast<float>(topRows - 1), 0.0f) : line;
    return wanted > -1 && wanted < static_cast<float>(lowest) ? static_cast<unsigned>(wanted) : lowest;
}

Pair SmpteTtToNtscGenerator::BuildPac(unsigned rowIndex, uint32_t column)
{
    auto const lookUp = [rowIndex, function = __func__](int line) {
        if (rowIndex < SCREEN_ROWS)
            return PREAMBLES[rowIndex];
        Qen::MyPrintf("%s %d Row index %d out of range.", function, line, static_cast<int>(rowIndex));
        return PREAMBLES[0];
    };
    uint8_t const first = lookUp(__LINE__).first;
    uint8_t const second = static_cast<uint8_t>(lookUp(__LINE__).second + 2 * (column / 4));
    return BuildText(first, second);
}

Pair SmpteTtToNtscGenerator::BuildText(uint8_t first, uint8_t second)
{
    SetParityBit(first);
    SetParityBit(second);
    return {first, second};
}

Pair SmpteTtToNtscGenerator::BuildControl(std::string_view name)
{
    for (auto const& [codeName, code] : CONTROL_CODES) {
        if (codeName == name)
            return BuildText(code.first, code.second);
    }
    Qen::MyPrintf("Control code not found.");
    return {};
}

void SmpteTtToNtscGenerator::SetParityBit(uint8_t& byte)
{
    if (std::popcount(byte & 0x7Fu) % 2 == 0)
        byte |= 0x80;
}

// Basic characters go two to a pair, an odd one with 0x00; a special or extended character's code takes a pair of its
// own, after its fallback character, and is repeated like a control code; the same code again waits a pair.
void SmpteTtToNtscGenerator::QueueText(std::string_view utf8)
{
    uint8_t waiting = 0;
    auto const queue = [this, &waiting](uint8_t basic) {
        if (basic == 0)
            return;
        if (waiting == 0) {
            waiting = basic;
            return;
        }
        m_Pairs.push_back(BuildText(std::exchange(waiting, 0), basic));
    };
    for (auto const& character : ToCea608Characters(utf8)) {
        queue(character.basic);
        if (!character.IsCode())
            continue;
        if (waiting != 0)
            m_Pairs.push_back(BuildText(std::exchange(waiting, 0), 0));
        auto const code = BuildText(character.code[0], character.code[1]);
        if (m_Pairs.back() == code) // else a decoder takes it for the repeated copy
            m_Pairs.push_back(BuildText(0, 0));
        QueueTwice(code);
    }
    if (waiting != 0)
        m_Pairs.push_back(BuildText(waiting, 0));
}

// CEA-608 repeats every control code; a decoder ignores the second copy.
void SmpteTtToNtscGenerator::QueueTwice(NtscCodePair_t const& code)
{
    m_Pairs.insert(m_Pairs.end(), 2, code);
}

} // namespace Vyr
