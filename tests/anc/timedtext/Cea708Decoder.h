#pragma once

// A decoder of one CEA-708 caption service, written from CTA-708-E and ATSC A/53 alone, to read back what the
// converter sends. It keeps the text of each window's rows without cutting them at the window's columns.

#include <vyr/es/core/CcPacket.h>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace Vyr::Test {

class Cea708Decoder {
public:
    explicit Cea708Decoder(unsigned service = 1) : m_Service(service) {}

    // A/53, cc_data()
    void Put(CcPacket_t const& packet)
    {
        ByteView data = packet.data;
        ASSERT_GE(data.size(), 2u);
        size_t const count = data[0] & 0x1F;
        ASSERT_EQ(data.size(), 2 + 3 * count);
        for (size_t i = 0; i < count; ++i) {
            uint8_t const marker = data[2 + 3 * i];
            bool const valid = marker & 0x04;
            unsigned const type = marker & 0x03;
            if (!valid || type < 2)
                continue;
            if (type == 3)
                m_Packet.clear();
            else if (m_Packet.empty())
                continue; // no packet start seen
            m_Packet.push_back(data[3 + 3 * i]);
            m_Packet.push_back(data[4 + 3 * i]);
            size_t const sizeCode = m_Packet[0] & 0x3F;
            if (m_Packet.size() == (sizeCode != 0 ? 2 * sizeCode : 128))
                EndPacket();
        }
    }

    /// The rows of the window that is shown, top first.
    std::vector<std::u32string> Shown() const
    {
        auto const window = m_Windows.find(m_Current);
        if (window == m_Windows.end())
            return {};
        return {window->second.rows.begin(), window->second.rows.end()};
    }

    /// Of the window that is shown: its anchor_vertical, -1 for none.
    int ShownAnchorVertical() const
    {
        auto const window = m_Windows.find(m_Current);
        return window != m_Windows.end() ? static_cast<int>(window->second.anchorVertical) : -1;
    }

    /// Of the window that is shown: its anchor_horizontal, -1 for none.
    int ShownAnchorHorizontal() const
    {
        auto const window = m_Windows.find(m_Current);
        return window != m_Windows.end() ? static_cast<int>(window->second.anchorHorizontal) : -1;
    }

    /// Of the window that is shown: its anchor point, 0 to 8, -1 for none.
    int ShownAnchorPoint() const
    {
        auto const window = m_Windows.find(m_Current);
        return window != m_Windows.end() ? static_cast<int>(window->second.anchorPoint) : -1;
    }

    size_t PacketCount() const { return m_PacketCount; }

    /// What G0, G1 and G2 hold, from table 12, 13 and 14 of CTA-708-E: 0 for a code without a character.
    static char32_t CharacterOf(unsigned code, bool extended)
    {
        if (!extended)
            return code == 0x7F ? U'♪' : code;
        static std::map<unsigned, char32_t> const g2 = {
            {0x20, U' '}, {0x21, U'\u00A0'}, {0x25, U'…'}, {0x2A, U'Š'}, {0x2C, U'Œ'}, {0x30, U'█'}, {0x31, U'‘'},
            {0x32, U'’'}, {0x33, U'“'},      {0x34, U'”'}, {0x35, U'•'}, {0x39, U'™'}, {0x3A, U'š'}, {0x3C, U'œ'},
            {0x3D, U'℠'}, {0x3F, U'Ÿ'},      {0x76, U'⅛'}, {0x77, U'⅜'}, {0x78, U'⅝'}, {0x79, U'⅞'}, {0x7A, U'│'},
            {0x7B, U'┐'}, {0x7C, U'└'},      {0x7D, U'─'}, {0x7E, U'┘'}, {0x7F, U'┌'},
        };
        auto const found = g2.find(code);
        return found != g2.end() ? found->second : 0;
    }

private:
    struct Window_t {
        size_t rowCount = 1;
        std::deque<std::u32string> rows{1};
        size_t row = 0;
        size_t column = 0;
        unsigned anchorVertical = 0;
        unsigned anchorHorizontal = 0;
        unsigned anchorPoint = 0;
    };

    // CTA-708-E, 5: DTVCC_Caption_Channel_Packet()
    void EndPacket()
    {
        uint8_t const header = m_Packet[0];
        if (m_PacketCount > 0) {
            EXPECT_EQ(header >> 6, (m_LastSequence + 1) % 4) << "sequence_number";
        }
        m_LastSequence = header >> 6;
        ++m_PacketCount;
        // 6.2: service_block()
        for (size_t offset = 1; offset < m_Packet.size();) {
            unsigned service = m_Packet[offset] >> 5;
            size_t const blockSize = m_Packet[offset] & 0x1F;
            ++offset;
            if (service == 0 && blockSize == 0)
                break; // null block: padding
            if (service == 7)
                service = m_Packet.at(offset++) & 0x3F;
            ASSERT_LE(offset + blockSize, m_Packet.size()) << "block_size";
            if (service == m_Service)
                Interpret({m_Packet.data() + offset, blockSize});
            offset += blockSize;
        }
        m_Packet.clear();
    }

    /// A code and its parameters stay within one service block.
    void Interpret(ByteView block)
    {
        for (size_t i = 0; i < block.size();) {
            bool const extended = block[i] == 0x10; // EXT1
            ASSERT_LT(i + extended, block.size()) << "EXT1 cut from its code";
            uint8_t const next = block[i + extended];
            size_t const size = (extended ? 1 : 0) + CodeSize(next, extended);
            ASSERT_LE(i + size, block.size()) << "a code cut by the end of its block";
            Execute(block.subspan(i + extended), extended);
            i += size;
        }
    }

    /// Of the code and its parameters: C0 and C2 by their ranges, C1 by command, C3 by its ranges.
    static size_t CodeSize(uint8_t code, bool extended)
    {
        if (code < 0x20 && extended)
            return 1 + code / 8;
        if (code < 0x20)
            return code < 0x10 ? 1 : code < 0x18 ? 2 : 3;
        if (code < 0x80 || code >= 0xA0)
            return 1;
        if (extended)
            return code < 0x88 ? 5 : 6;
        static constexpr std::array<uint8_t, 32> C1_SIZES = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1,
                                                             3, 4, 3, 1, 1, 1, 1, 5, 7, 7, 7, 7, 7, 7, 7, 7};
        return C1_SIZES[code - 0x80];
    }

    void Execute(ByteView code, bool extended)
    {
        uint8_t const c = code[0];
        if (extended) {
            if (c >= 0x20 && c < 0x80)
                Write(CharacterOf(c, true));
            else if (c >= 0xA0)
                Write(U'\uFFFD'); // G3: the [CC] icon
            return;
        }
        if (c >= 0x20 && c < 0x80)
            return Write(CharacterOf(c, false));
        if (c >= 0xA0)
            return Write(c); // G1: ISO 8859-1
        auto* const window = CurrentWindow();
        switch (c) {
        case 0x0D: // CR: to the start of the next row; on the last, the rows roll up
            if (!window)
                return;
            window->column = 0;
            if (window->row + 1 < window->rowCount) {
                ++window->row;
                return;
            }
            window->rows.pop_front();
            window->rows.emplace_back();
            return;
        case 0x88: // ClearWindows
            ForEachWindow(code[1], [](Window_t& w) { w.rows.assign(w.rowCount, {}); });
            return;
        case 0x8C: // DeleteWindows
            std::erase_if(m_Windows, [&](auto const& entry) { return code[1] >> entry.first & 1; });
            return;
        case 0x92: // SetPenLocation
            if (!window)
                return;
            window->row = std::min<size_t>(code[1] & 0x0F, window->rowCount - 1);
            window->column = code[2] & 0x3F;
            return;
        default: break;
        }
        if (c >= 0x80 && c <= 0x87) { // SetCurrentWindow
            m_Current = c - 0x80;
            return;
        }
        if (c >= 0x98) { // DefineWindow: a new window is empty, with its pen at the top left
            unsigned const id = c - 0x98;
            size_t const rowCount = (code[4] & 0x0F) + 1u;
            auto [entry, isNew] = m_Windows.try_emplace(id);
            entry->second.anchorVertical = code[2] & 0x7F;
            entry->second.anchorHorizontal = code[3];
            entry->second.anchorPoint = code[4] >> 4;
            if (isNew || entry->second.rowCount != rowCount) {
                entry->second.rowCount = rowCount;
                entry->second.rows.resize(rowCount);
                entry->second.row = std::min(entry->second.row, rowCount - 1);
            }
            m_Current = id;
        }
    }

    void Write(char32_t character)
    {
        auto* const window = CurrentWindow();
        if (!window)
            return;
        auto& row = window->rows[window->row];
        if (row.size() <= window->column)
            row.resize(window->column + 1, U' ');
        row[window->column++] = character;
    }

    Window_t* CurrentWindow()
    {
        auto const window = m_Windows.find(m_Current);
        return window != m_Windows.end() ? &window->second : nullptr;
    }

    template <class Action>
    void ForEachWindow(uint8_t bitmap, Action action)
    {
        for (auto& [id, window] : m_Windows) {
            if (bitmap >> id & 1)
                action(window);
        }
    }

    unsigned m_Service;
    std::vector<uint8_t> m_Packet;
    size_t m_PacketCount = 0;
    unsigned m_LastSequence = 0;
    std::map<unsigned, Window_t> m_Windows;
    unsigned m_Current = 8;
};

} // namespace Vyr::Test
