#include "support/LogCapture.h"
#include "support/Slices.h"

#include <vyr/foundation/bits/Huffman.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace Vyr::Test {
namespace {

/// Takes the byte-by-byte path, with the same results.
class DerivedReader : public BitstreamReader {
public:
    using BitstreamReader::BitstreamReader;
};

/// Passes over every 0xEE.
class SkippingReader : public BitstreamReader {
public:
    using BitstreamReader::BitstreamReader;

private:
    void AdvanceByte() override
    {
        BitstreamReader::AdvanceByte();
        while (m_Current < m_End && *m_Current == 0xEE)
            ++m_Current;
    }
};

/// Makes random moves, also past both ends, and compares each with a plain bit index.
template <typename Reader>
void CheckRandomWalk(unsigned seed)
{
    std::mt19937 random(seed);
    ByteSlice const bytes = ToSlice(RandomBytes(seed % 40, seed));
    size_t const end = bytes.size() * 8;
    size_t position = 0;
    auto const take = [&](size_t count) {
        uint32_t value = 0;
        for (size_t i = position; i < position + count; ++i)
            value = value << 1 | (i < end ? bytes[i / 8] >> (7 - i % 8) & 1 : 0);
        position = std::min(position + count, end);
        return value;
    };

    Reader reader(bytes);
    for (int step = 0; step < 60; ++step) {
        size_t const count = random() % 42;
        switch (random() % 6) {
        case 0: ASSERT_EQ(reader.GetBit(), take(1) != 0); break;
        case 1:
            reader.SkipBits(count);
            take(count);
            break;
        case 2:
            reader.SkipBackBits(count);
            position -= std::min(count, position);
            break;
        case 3:
            reader.ByteAlign();
            position = (position + 7) / 8 * 8;
            break;
        default: ASSERT_EQ(reader.GetBits(count), take(count));
        }
        ASSERT_EQ(reader.GetBitsParsed(), position);
        ASSERT_EQ(reader.GetBytesParsed(), position / 8);
        ASSERT_EQ(reader.GetBitsRemaining(), end - position);
        ASSERT_EQ(reader.GetBytesRemaining(), bytes.size() - position / 8 + 1);
    }
    reader.SkipBits(SIZE_MAX);
    ASSERT_EQ(reader.GetBitsParsed(), end);
}

TEST(BitstreamReader, AgreesWithABitByBitModel)
{
    for (unsigned seed = 0; seed < 400 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        CheckRandomWalk<BitstreamReader>(seed);
        CheckRandomWalk<DerivedReader>(seed);
    }
}

TEST(BitstreamReader, EveryMoveGoesThroughAnOverride)
{
    ByteSlice const bytes = HexSlice("12 EE 34 EE 56 EE 78 EE 9A EE 80 EE BC 00 00 00 00 00 00 00 00");
    SkippingReader reader(bytes);
    EXPECT_EQ(reader.GetBits(12), 0x123u);
    reader.SkipBits(16);
    EXPECT_EQ(reader.GetBits(8), 0x89u);
    reader.ByteAlign();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(reader.GetBit(), i == 0);
    EXPECT_EQ(reader.GetBits(8), 0xBCu);
    EXPECT_EQ(reader.GetBytesParsed(), 7u);
}

TEST(BitstreamWriter, ChangesOnlyTheBitsItReaches)
{
    ByteSlice bytes = HexSlice("00 FF FF FF FF FF");
    BitstreamWriter writer(bytes);
    EXPECT_EQ(writer.GetBytesRemaining(), 7u);
    writer.PutBits(0xFD, 3);
    writer.PutBits(1, 0);
    writer.PutBit(true);
    writer.PutBits(0x12345678, 32);
    writer.PutBit(false);
    EXPECT_EQ(ToHex(bytes), "b123456787ff");
    EXPECT_EQ(writer.GetBitsWritten(), 37u);
}

TEST(BitstreamWriter, NeverLeavesTheSlice)
{
    ByteSlice bytes = HexSlice("00 00 00");
    BitstreamWriter aligned(bytes);
    aligned.PutBytes(HexSlice("11"));
    aligned.PutBytes(HexSlice("AA BB CC"));
    EXPECT_EQ(ToHex(bytes), "110000") << "all or nothing";
    aligned.PutBytes(HexSlice("22 33"));
    aligned.PutBits(0xFF, 8);
    EXPECT_EQ(ToHex(bytes), "112233");
    EXPECT_EQ(aligned.GetBitsWritten(), 24u);
    EXPECT_EQ(aligned.GetBytesRemaining(), 1u);

    BitstreamWriter unaligned(bytes);
    unaligned.PutBits(0, 4);
    unaligned.PutBytes(HexSlice("AB CD EF"));
    EXPECT_EQ(ToHex(bytes), "0abcde");
}

// The luminance DC differences of ITU-T T.81, Table K.3. Nine ones are no code.
constexpr int DC_CODES[][3] = {{2, 0b00, 0},     {3, 0b010, 1},     {3, 0b011, 2},       {3, 0b100, 3},
                               {3, 0b101, 4},    {3, 0b110, 5},     {4, 0b1110, 6},      {5, 0b11110, 7},
                               {6, 0b111110, 8}, {7, 0b1111110, 9}, {8, 0b11111110, 10}, {9, 0b111111110, 11}};

TEST(Huffman, EncodesAndDecodesKnownBits)
{
    HuffmanTable const table(DC_CODES, std::size(DC_CODES), 9, 2);
    ByteSlice bytes = HexSlice("00 00");
    BitstreamWriter writer(bytes);
    HuffmanEncoder encoder(writer, table);
    EXPECT_EQ(encoder.EncodeSymbol(4), 3u);
    EXPECT_EQ(encoder.EncodeSymbol(42), 3u);
    EXPECT_EQ(encoder.EncodeSymbol(11), 12u);
    EXPECT_EQ(encoder.EncodeSymbol(6), 16u);
    EXPECT_EQ(ToHex(bytes), "bfee");

    BitstreamReader reader(bytes);
    HuffmanDecoder decoder(reader, table);
    for (int const expected : {4, 11, 6}) {
        int symbol = -1;
        EXPECT_TRUE(decoder.DecodeSymbol(symbol));
        EXPECT_EQ(symbol, expected);
    }
}

TEST(Huffman, ReportsBitsThatAreNoCode)
{
    struct Case_t {
        char const* bytes;
        size_t maxCodeLength;
        size_t bitsConsumed;
        char const* message;
    };
    for (Case_t const test : {Case_t{"FF", 9, 8, "Remain bits too small. FindSymbol "},
                              Case_t{"FF FF", 12, 9, "FindSymbol(): Failed to find symbol in Huffman tree."},
                              Case_t{"F0", 4, 4, "Failed to find symbol"}}) {
        LogCapture log;
        ByteSlice const bytes = HexSlice(test.bytes);
        BitstreamReader reader(bytes);
        int symbol = 0;
        EXPECT_FALSE(HuffmanTable(DC_CODES, std::size(DC_CODES), test.maxCodeLength, 2).FindSymbol(reader, symbol));
        EXPECT_EQ(reader.GetBitsParsed(), test.bitsConsumed);
        EXPECT_TRUE(log.Contains(test.message)) << test.bytes;
    }
}

/// What a walk of the code one bit at a time gives: the symbol, or the log line's text, and the bits consumed.
struct Decoded_t {
    std::optional<int> symbol;
    std::string message;
    size_t bitsConsumed = 0;

    bool operator==(Decoded_t const&) const = default;
    friend std::ostream& operator<<(std::ostream& out, Decoded_t const& decoded)
    {
        return out << (decoded.symbol ? std::to_string(*decoded.symbol) : decoded.message) << " after "
                   << decoded.bitsConsumed << " bits";
    }
};

/// The walk, over the rows themselves: it stops at a code, at a prefix that no row has, or after the longest length.
/// A row is lost when an earlier one has the same code or begins with it, as the tree keeps what it finds in place.
Decoded_t WalkRows(std::span<int const[3]> rows, size_t maxCodeLength, std::vector<bool> const& bits, size_t at)
{
    uint32_t prefix = 0;
    for (size_t length = 1; length <= maxCodeLength; ++length) {
        if (at + length > bits.size())
            return {std::nullopt, "Remain bits too small.", bits.size() - at};
        prefix = prefix << 1 | bits[at + length - 1];
        bool isPrefix = false;
        for (auto const& [rowLength, code, symbol] : rows) {
            auto const size = static_cast<size_t>(rowLength);
            if (size == length && static_cast<uint32_t>(code) == prefix && !isPrefix)
                return {symbol, "", length};
            isPrefix |= size > length && static_cast<uint32_t>(code) >> (size - length) == prefix;
        }
        if (!isPrefix)
            return {std::nullopt, "Failed to find symbol", length};
    }
    return {std::nullopt, "Failed to find symbol", maxCodeLength};
}

template <typename Reader>
Decoded_t Decode(HuffmanTable const& table, Reader& reader)
{
    LogCapture const log;
    size_t const start = reader.GetBitsParsed();
    int symbol = -1;
    Decoded_t result;
    if (table.FindSymbol(reader, symbol))
        result.symbol = symbol;
    else if (log.Contains("Remain bits too small. FindSymbol "))
        result.message = "Remain bits too small.";
    else if (log.Contains("FindSymbol(): Failed to find symbol in Huffman tree."))
        result.message = "Failed to find symbol";
    result.bitsConsumed = reader.GetBitsParsed() - start;
    return result;
}

// Every code is a run of ones and a zero, up to 23 ones: deeper than any lookup table reaches.
constexpr auto UNARY_CODES = [] {
    std::array<int[3], 24> rows{};
    for (int i = 0; i < 24; ++i) {
        rows[i][0] = i + 1;
        rows[i][1] = ((1 << i) - 1) << 1;
        rows[i][2] = 100 + i;
    }
    return rows;
}();

// Codes of up to 32 bits, the longest that a row may give, among prefixes of zeros that mostly spell no code.
constexpr int LONG_CODES[][3] = {
    {1, 0b1, 1}, {32, 0, 2}, {32, 1, 3}, {31, 1, 4}, {20, 1, 5}, {28, 0x0ABCDEF, 6}, {15, 0b000'0000'0000'0011, 7}};

// Codes that begin others, or repeat them: the first row in place wins. The second and fifth rows are lost, the
// fourth is never reached, and the seventh repeats the sixth.
constexpr int OVERFULL_CODES[][3] = {{3, 0b010, 1}, {2, 0b01, 2},   {1, 0b1, 3},    {2, 0b11, 4},
                                     {1, 0b1, 5},   {4, 0b0011, 6}, {4, 0b0011, 7}, {3, 0b011, 8}};

TEST(Huffman, DecodesWhatAWalkOfTheCodeOneBitAtATimeGives)
{
    struct Case_t {
        std::span<int const[3]> rows;
        size_t maxCodeLength;
    };
    std::vector<Case_t> const cases = {{DC_CODES, 9},     {DC_CODES, 12},    {DC_CODES, 4},       {DC_CODES, 0},
                                       {UNARY_CODES, 24}, {UNARY_CODES, 30}, {UNARY_CODES, 17},   {LONG_CODES, 32},
                                       {LONG_CODES, 40},  {LONG_CODES, 29},  {OVERFULL_CODES, 4}, {OVERFULL_CODES, 2}};
    for (auto const& [rows, maxCodeLength] : cases) {
        SCOPED_TRACE(testing::Message() << rows.size() << " rows, at most " << maxCodeLength << " bits");
        HuffmanTable const table(rows.data(), rows.size(), maxCodeLength, 1);

        // Every code followed by zeros or by ones, every cut of it, and streams of random bits.
        std::vector<std::vector<bool>> streams;
        for (auto const& [length, code, symbol] : rows)
            for (int cut = 0; cut <= length + 1; ++cut) {
                std::vector<bool> bits;
                for (int bit = length - 1; bit >= length - std::min(cut, length); --bit)
                    bits.push_back((code >> bit & 1) != 0);
                if (cut >= length)
                    bits.resize(bits.size() + 33, cut > length);
                streams.push_back(bits);
            }
        std::mt19937 random(7);
        for (int i = 0; i < 200; ++i) {
            std::vector<bool> bits(random() % 300);
            for (auto&& bit : bits)
                bit = random() % 4 != 0; // mostly ones, for the long codes
            streams.push_back(bits);
        }

        for (std::vector<bool> const& bits : streams) {
            // As bytes for a plain reader, and with a 0xEE after each for a reader that passes over them; no byte of
            // the stream is 0xEE itself. The bits up to the end of the last byte are zeros.
            ByteSlice const bytes = ByteSlice::Filled((bits.size() + 7) / 8, 0);
            for (size_t i = 0; i < bits.size(); ++i)
                bytes[i / 8] |= static_cast<unsigned char>(bits[i] << (7 - i % 8));
            ByteSlice const spaced = ByteSlice::Filled(bytes.size() * 2, 0xEE);
            for (size_t i = 0; i < bytes.size(); ++i)
                spaced[2 * i] = bytes[i] = bytes[i] == 0xEE ? 0xEF : bytes[i];
            std::vector<bool> all(bytes.size() * 8);
            for (size_t i = 0; i < all.size(); ++i)
                all[i] = (bytes[i / 8] >> (7 - i % 8) & 1) != 0;

            BitstreamReader plain(bytes);
            SkippingReader skipping(spaced);
            for (size_t at = 0;;) {
                Decoded_t const expected = WalkRows(rows, maxCodeLength, all, at);
                ASSERT_EQ(Decode(table, plain), expected) << "at bit " << at << " of " << all.size();
                ASSERT_EQ(Decode(table, skipping), expected) << "at bit " << at << " of " << all.size();
                at += expected.bitsConsumed;
                if (!expected.symbol || at == all.size())
                    break;
            }
        }
    }
}

} // namespace
} // namespace Vyr::Test
