#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/BitstreamReader.h>
#include <vyr/foundation/bits/BitstreamWriter.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Vyr {

/// A prefix code, decoded through lookup tables that take several bits of it at a time. Read-only once built, so any
/// number of threads may share it.
class VYR_API HuffmanTable {
public:
    /// Each row is {length in bits (1 to 32), right-aligned code, symbol}; the rows must outlive the table.
    /// Decoding gives up after `maxCodeLength` bits.
    HuffmanTable(int const (*rows)[3], size_t rowCount, size_t maxCodeLength, size_t minCodeLength);

    /// False, with a log line, when the bits run out or spell no code; the bits read stay consumed. Consumes the bits
    /// of the code and no more, as a walk of the code tree one bit at a time would.
    bool FindSymbol(BitstreamReader& reader, int& symbol) const;

    size_t GetMinCodeLength() const { return m_MinCodeLength; }

private:
    friend class HuffmanEncoder;
    class CodeTree;

    /// What bits from the start of a code lead to.
    struct Entry_t {
        enum class Kind_e : uint8_t { Symbol, NoCode, Table };

        int32_t value = 0; ///< The symbol, or for a table the index of its first entry.
        /// The bits of the code; or those read up to the bit that spells no code; or those before the table.
        uint8_t length = 0;
        uint8_t tableBits = 0; ///< The bits after `length` that index the table.
        Kind_e kind = Kind_e::NoCode;
    };

    /// The entry of the code that starts the bits, which are left-aligned and padded with zeros.
    Entry_t const& Look(uint32_t bits) const
    {
        Entry_t const* entry = &m_Entries[bits >> (32 - m_RootBits)];
        while (entry->kind == Entry_t::Kind_e::Table)
            entry =
                &m_Entries[static_cast<uint32_t>(entry->value) + (bits << entry->length >> (32 - entry->tableBits))];
        return *entry;
    }
    /// The bits of the table for a node reached after `depth` bits: enough for its longest code, up to a limit.
    unsigned BitsBelow(CodeTree const& tree, uint32_t node, size_t depth) const;
    /// Fills the table of so many bits that starts at `first`, for the node.
    void Fill(CodeTree const& tree, uint32_t node, size_t depth, size_t first, unsigned bits);

    std::span<int const[3]> m_Rows;
    size_t m_MaxCodeLength;
    size_t m_MinCodeLength;
    unsigned m_RootBits = 1;
    std::vector<Entry_t> m_Entries; ///< The table of the first bits, then the tables of the longer codes.
};

/// Reads symbols. The reader and the table must outlive it.
class VYR_API HuffmanDecoder {
public:
    HuffmanDecoder(BitstreamReader& reader, HuffmanTable const& table) : m_Reader(reader), m_Table(table) {}

    bool DecodeSymbol(int& symbol) { return m_Table.FindSymbol(m_Reader, symbol); }

private:
    BitstreamReader& m_Reader;
    HuffmanTable const& m_Table;
};

/// Writes symbols, searching the rows for each. The writer and the table must outlive it.
class VYR_API HuffmanEncoder {
public:
    HuffmanEncoder(BitstreamWriter& writer, HuffmanTable const& table) : m_Writer(writer), m_Table(table) {}

    /// Returns the writer's GetBitsWritten. A symbol without a code writes nothing.
    size_t EncodeSymbol(int symbol);

private:
    BitstreamWriter& m_Writer;
    HuffmanTable const& m_Table;
};

} // namespace Vyr
