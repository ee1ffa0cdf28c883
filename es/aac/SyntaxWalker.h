#pragma once

#include "es/core/ParseFailure.h"

#include <vyr/foundation/bits/BitstreamReader.h>
#include <vyr/foundation/bits/Huffman.h>

#include <cstddef>

namespace Vyr::Aac {

/// The base of the walkers of AAC, SBR and LATM syntax: checks of the bits left that log who found the shortfall.
class SyntaxWalker {
public:
    explicit SyntaxWalker(BitstreamReader& reader, char const* shortfallText = "Remain bits too small.")
        : m_Reader(reader), m_ShortfallText(shortfallText)
    {}

    bool Need(size_t bits, char const* operation = __builtin_FUNCTION(), int line = __builtin_LINE()) const
    {
        return m_Reader.GetBitsRemaining() >= bits || Refuse("%s %s %d", m_ShortfallText, operation, line);
    }

    bool Skip(size_t bits, char const* operation = __builtin_FUNCTION(), int line = __builtin_LINE())
    {
        if (!Need(bits, operation, line))
            return false;
        m_Reader.SkipBits(bits);
        return true;
    }

    /// Skips a flag and, when it is set, the `bits` that it announces.
    bool SkipOptional(size_t bits, char const* operation = __builtin_FUNCTION(), int line = __builtin_LINE())
    {
        return Need(1, operation, line) && (!m_Reader.GetBit() || Skip(bits, operation, line));
    }

protected:
    bool SkipCodewords(HuffmanTable const& codebook, size_t count)
    {
        for (int symbol = 0; count > 0; --count)
            if (!codebook.FindSymbol(m_Reader, symbol))
                return false;
        return true;
    }

    bool AtEnd() const { return m_Reader.GetBitsRemaining() == 0; }

    BitstreamReader& m_Reader;

private:
    char const* m_ShortfallText;
};

} // namespace Vyr::Aac
