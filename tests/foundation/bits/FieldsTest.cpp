/*
 * Reads bit fields from random and fixed bytes and writes them back, comparing the output with the
 * input as hex. Reader and writer both keep a position and a state of success, so a failure shows
 * in later calls and is asked for with Ok().
 */
#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

TEST(Fields, EveryWidthAtEveryOffsetIsReadAndWrittenBitForBit)
{
    // Ten bytes are just enough for the largest offset and width, 16 + 64 bits.
    Bytes const bytes = RandomBytes(10);
    for (unsigned offset = 0; offset <= 16; ++offset) {
        for (unsigned width = 0; width <= 64; ++width) {
            uint64_t expected = 0;
            // The highest bit of a byte comes first: bit 9 is in byte 1, shifted down by 6.
            for (unsigned bit = offset; bit < offset + width; ++bit)
                expected = expected << 1 | (bytes[bit / 8] >> (7 - bit % 8) & 1);

            FieldReader reader(bytes);
            FieldWriter writer;
            writer.Bits(reader.Bits(offset), offset);
            ASSERT_EQ(reader.Bits(width), expected) << offset << '+' << width;
            writer.Bits(expected, width);
            // Copying the rest bit by bit lets the whole output be compared, so a field that
            // spoils its neighbours is noticed too.
            while (!reader.AtEnd())
                writer.Flag(reader.Flag());
            ASSERT_EQ(ToHex(writer.View()), ToHex(bytes)) << offset << '+' << width;
        }
    }
}

TEST(Fields, AReadPastTheEndFailsTheReaderForGood)
{
    Bytes const bytes = FromHex("01 02 03");
    FieldReader reader(bytes);
    FieldReader inner = reader.Sub(1);
    EXPECT_EQ(inner.U16(), 0);
    EXPECT_FALSE(inner.Ok());
    EXPECT_TRUE(reader.Ok());

    // This many bytes times 8 wraps to 8 bits in 64-bit arithmetic, which would seem to fit in the
    // two bytes left.
    EXPECT_FALSE(reader.Sub(SIZE_MAX / 8 + 2).Ok());
    EXPECT_EQ(reader.U8(), 0);
    // A failed reader counts as at its end, so loops that run until AtEnd() finish.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Ok());
}

TEST(Fields, ALengthIsFilledInAfterwardsAndMustFit)
{
    FieldWriter writer;
    writer.Reserved(4);
    auto const outer = writer.BeginLength(12);
    auto const inner = writer.BeginLength(8);
    writer.U16(0xABCD);
    writer.EndLength(inner);
    writer.EndLength(outer);
    // A length counts the bytes behind its own field: 2 for the inner one, and 3 for the outer
    // one, which includes the inner length byte.
    EXPECT_EQ(ToHex(writer.View()), "f00302abcd");
    EXPECT_TRUE(writer.Ok());

    auto const tooShort = writer.BeginLength(8);
    writer.Bytes(Bytes(256));
    writer.EndLength(tooShort);
    EXPECT_FALSE(writer.Ok());
}

} // namespace
} // namespace Vyr::Test
