#include "es/aac/Codebooks.h"
#include "support/LogCapture.h"

#include <vyr/foundation/bits/BitstreamWriter.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

// Each codebook is a complete prefix code, so that a code, or the end of the bits, ends every walk. Every code of it
// decodes to its symbol whatever bits follow, and every cut of a code runs short of bits.
TEST(AacCodebooks, EveryCodeGivesItsSymbolAndEveryCutOneRunsShort)
{
    Aac::Codebooks_t const& books = Aac::GetCodebooks();
    std::vector<HuffmanTable const*> tables = {&books.scalefactor, &books.noiseTime, &books.noiseBalanceTime};
    for (HuffmanTable const& spectral : books.spectral)
        tables.push_back(&spectral);
    for (auto const* delta :
         {&books.envelope[0], &books.envelope[1], &books.envelopeBalance[0], &books.envelopeBalance[1]})
        tables.insert(tables.end(), {&delta->time, &delta->frequency});

    for (size_t index = 0; index < tables.size(); ++index) {
        SCOPED_TRACE(index);
        HuffmanTable const& table = *tables[index];
        double kraftSum = 0;
        size_t cuts = 0;
        LogCapture const log;
        for (int symbol = -64; symbol < 512; ++symbol) {
            for (unsigned char const padding : {0x00, 0xFF}) {
                ByteSlice bytes = ByteSlice::Filled(8, padding);
                BitstreamWriter writer(bytes);
                size_t const length = HuffmanEncoder(writer, table).EncodeSymbol(symbol);
                if (length == 0)
                    break;
                BitstreamReader reader(bytes);
                int decoded = -1000;
                ASSERT_TRUE(table.FindSymbol(reader, decoded)) << symbol;
                EXPECT_EQ(decoded, symbol);
                EXPECT_EQ(reader.GetBitsParsed(), length) << symbol;
                if (padding != 0)
                    continue;
                kraftSum += std::ldexp(1.0, -static_cast<int>(length));

                // The first bits of the code, placed at the end of the bytes.
                uint32_t const code = BitstreamReader(bytes).GetBits(length);
                for (size_t cut = 0; cut < length; ++cut, ++cuts) {
                    size_t const lead = (8 - cut % 8) % 8;
                    ByteSlice part = ByteSlice::Filled((lead + cut) / 8, 0);
                    BitstreamWriter partWriter(part);
                    partWriter.PutBits(0, lead);
                    partWriter.PutBits(code >> (length - cut), cut);
                    BitstreamReader cutReader(part);
                    cutReader.SkipBits(lead);
                    EXPECT_FALSE(table.FindSymbol(cutReader, decoded)) << symbol << " cut to " << cut;
                    EXPECT_EQ(cutReader.GetBitsRemaining(), 0U);
                }
            }
        }
        EXPECT_EQ(kraftSum, 1.0);
        EXPECT_EQ(log.Count("Remain bits too small. FindSymbol "), cuts);
        EXPECT_EQ(log.Lines().size(), cuts);
    }
}

} // namespace
} // namespace Vyr::Test
