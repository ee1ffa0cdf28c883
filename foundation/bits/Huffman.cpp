#include <vyr/foundation/bits/Huffman.h>

#include <qen/Log.h>

#include <algorithm>
#include <typeinfo>

namespace Vyr {
namespace {

/// The most bits that one lookup table takes, for 128 entries of 8 bytes: few enough to stay in the cache while a
/// frame is walked, and the frequent codes, which are the short ones, need only the first table.
constexpr unsigned LOOKUP_BITS = 7;

} // namespace

/// The code tree, from which the lookup tables are filled.
class HuffmanTable::CodeTree {
public:
    struct Node_t {
        uint32_t children[2] = {}; ///< Indexes of the nodes behind a 0 and a 1 bit; 0, the root's, for none.
        int symbol = 0;
        bool isLeaf = false;
    };

    /// An existing node is never replaced: a code that another one starts is lost.
    void Insert(int length, uint32_t code, int symbol)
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

    Node_t const& operator[](uint32_t node) const { return m_Nodes[node]; }

    /// The most bits that can be read below an inner node before a leaf or a missing child ends the walk.
    unsigned GetHeight(uint32_t node) const
    {
        unsigned height = 0;
        for (uint32_t const child : m_Nodes[node].children)
            height = std::max(height, child == 0 || m_Nodes[child].isLeaf ? 0 : GetHeight(child));
        return height + 1;
    }

private:
    std::vector<Node_t> m_Nodes{1};
};

HuffmanTable::HuffmanTable(int const (*rows)[3], size_t rowCount, size_t maxCodeLength, size_t minCodeLength)
    : m_Rows(rows, rowCount), m_MaxCodeLength(maxCodeLength), m_MinCodeLength(minCodeLength)
{
    CodeTree tree;
    for (auto const& [length, code, symbol] : m_Rows)
        tree.Insert(std::clamp(length, 1, 32), static_cast<uint32_t>(code), symbol);

    m_RootBits = BitsBelow(tree, 0, 0);
    m_Entries.resize(size_t{1} << m_RootBits);
    Fill(tree, 0, 0, 0, m_RootBits);
}

unsigned HuffmanTable::BitsBelow(CodeTree const& tree, uint32_t node, size_t depth) const
{
    return static_cast<unsigned>(
        std::clamp<size_t>(std::min<size_t>(tree.GetHeight(node), m_MaxCodeLength - depth), 1, LOOKUP_BITS));
}

void HuffmanTable::Fill(CodeTree const& tree, uint32_t node, size_t depth, size_t first, unsigned bits)
{
    // Where the walk of the tree one bit at a time from the node ends: at a leaf, at a missing child, after the longest
    // length, or after the table's bits at a node with a table of its own. An end that comes sooner fills every entry
    // whose bits start the same.
    auto const put = [&](uint32_t prefix, unsigned taken, Entry_t const& entry) {
        std::fill_n(m_Entries.begin() + static_cast<ptrdiff_t>(first + (prefix << (bits - taken))),
                    size_t{1} << (bits - taken), entry);
    };
    auto const walk = [&](auto const& walk, uint32_t at, unsigned taken, uint32_t prefix) -> void {
        auto const length = static_cast<uint8_t>(depth + taken);
        if (length == m_MaxCodeLength) {
            put(prefix, taken, {.length = length, .kind = Entry_t::Kind_e::NoCode});
        } else if (taken == bits) {
            Entry_t const table{.value = static_cast<int32_t>(m_Entries.size()),
                                .length = length,
                                .tableBits = static_cast<uint8_t>(BitsBelow(tree, at, length)),
                                .kind = Entry_t::Kind_e::Table};
            m_Entries.resize(m_Entries.size() + (size_t{1} << table.tableBits));
            Fill(tree, at, length, static_cast<size_t>(table.value), table.tableBits);
            m_Entries[first + prefix] = table;
        } else {
            for (uint32_t const bit : {0u, 1u}) {
                uint32_t const child = tree[at].children[bit];
                uint32_t const next = prefix << 1 | bit;
                auto const childLength = static_cast<uint8_t>(length + 1);
                if (child == 0)
                    put(next, taken + 1, {.length = childLength, .kind = Entry_t::Kind_e::NoCode});
                else if (tree[child].isLeaf)
                    put(next, taken + 1,
                        {.value = tree[child].symbol, .length = childLength, .kind = Entry_t::Kind_e::Symbol});
                else
                    walk(walk, child, taken + 1, next);
            }
        }
    };
    walk(walk, node, 0, 0);
}

bool HuffmanTable::FindSymbol(BitstreamReader& reader, int& symbol) const
{
    Entry_t const* entry = nullptr;
    bool isCut = false;
    if (typeid(reader) == typeid(BitstreamReader)) {
        // A plain reader looks ahead on a copy, and then moves past the code alone.
        BitstreamReader ahead = reader;
        entry = &Look(ahead.GetBits(32));
        isCut = entry->length > reader.GetBitsRemaining();
        reader.SkipBits(entry->length);
    } else {
        // The step to the next byte is the derived reader's own, so the bits are read one at a time until they tell.
        uint32_t bits = 0;
        for (unsigned count = 0;; ++count) {
            entry = &Look(bits);
            if (entry->length <= count)
                break;
            if (reader.GetBitsRemaining() == 0) {
                isCut = true;
                break;
            }
            bits |= uint32_t{reader.GetBit()} << (31 - count);
        }
    }

    if (isCut) {
        Qen::MyPrintf("Remain bits too small. %s %d", __func__, __LINE__);
        return false;
    }
    if (entry->kind == Entry_t::Kind_e::NoCode) {
        Qen::MyPrintf("%s(): Failed to find symbol in Huffman tree.", __func__);
        return false;
    }
    symbol = entry->value;
    return true;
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
