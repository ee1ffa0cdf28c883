#include <vyr/foundation/bits/Huffman.h>

#include <qen/Log.h>

#include <algorithm>

namespace Vyr {

HuffmanTable::HuffmanTable(int const (*rows)[3], size_t rowCount, size_t maxCodeLength, size_t minCodeLength)
    : m_Rows(rows, rowCount), m_MaxCodeLength(maxCodeLength), m_MinCodeLength(minCodeLength), m_Nodes(1)
{
    for (auto const& [length, code, symbol] : m_Rows)
        Insert(std::clamp(length, 1, 32), static_cast<uint32_t>(code), symbol);
}

void HuffmanTable::Insert(int length, uint32_t code, int symbol)
{
    uint32_t node = 0;
    for (int position = length - 1; position >= 0; --position) {
        uint32_t const bit = code >> position & 1;
        if (m_Nodes[node].children[bit] == 0) {
            m_Nodes[node].children[bit] = static_cast<uint32_t>(m_Nodes.size());
            m_Nodes.push_back(position == 0 ? Node_t{.symbol = symbol, .isLeaf = true} : Node_t{});
        }
        node = m_Nodes[node].children[bit];
    }
}

bool HuffmanTable::FindSymbol(BitstreamReader& reader, int& symbol) const
{
    uint32_t node = 0;
    for (size_t length = 0; length < m_MaxCodeLength; ++length) {
        if (reader.GetBitsRemaining() == 0) {
            Qen::MyPrintf("Remain bits too small. %s %d", __func__, __LINE__);
            return false;
        }
        node = m_Nodes[node].children[reader.GetBit() ? 1 : 0];
        if (node == 0)
            break;
        if (m_Nodes[node].isLeaf) {
            symbol = m_Nodes[node].symbol;
            return true;
        }
    }
    Qen::MyPrintf("%s(): Failed to find symbol in Huffman tree.", __func__);
    return false;
}

size_t HuffmanEncoder::EncodeSymbol(int symbol)
{
    for (auto const& [length, code, rowSymbol] : m_Table.m_Rows) {
        if (rowSymbol == symbol) {
            m_Writer.PutBits(static_cast<uint32_t>(code), static_cast<size_t>(length));
            break;
        }
    }
    return m_Writer.GetBitsWritten();
}

} // namespace Vyr
