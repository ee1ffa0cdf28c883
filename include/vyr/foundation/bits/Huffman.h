#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/BitstreamReader.h>
#include <vyr/foundation/bits/BitstreamWriter.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Vyr {

/// A prefix code as a decoding tree. Read-only once built, so any number of threads may share it.
class VYR_API HuffmanTable {
public:
    /// Each row is {length in bits (1 to 32), right-aligned code, symbol}; the rows must outlive the table.
    /// Decoding gives up after `maxCodeLength` bits.
    HuffmanTable(int const (*rows)[3], size_t rowCount, size_t maxCodeLength, size_t minCodeLength);

    /// False, with a log line, when the bits run out or spell no code; the bits read stay consumed.
    bool FindSymbol(BitstreamReader& reader, int& symbol) const;

    size_t GetMinCodeLength() const { return m_MinCodeLength; }

private:
    friend class HuffmanEncoder;

    struct Node_t {
        uint32_t children[2] = {}; ///< Indexes of the nodes behind a 0 and a 1 bit; 0, the root's, for none.
        int symbol = 0;
        bool isLeaf = false;
    };

    void Insert(int length, uint32_t code, int symbol);

    std::span<int const[3]> m_Rows;
    size_t m_MaxCodeLength;
    size_t m_MinCodeLength;
    std::vector<Node_t> m_Nodes;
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
