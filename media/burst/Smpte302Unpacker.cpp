/*
 * Turns the payload of a SMPTE 302 unit into 32-bit words with each sample at the top of its word.
 * The header fields give the sample width and the number of channel pairs, and the width picks an
 * instance of one template. The output runs pair by pair, with all samples of the first pair
 * before those of the second, whereas the input interleaves the pairs.
 */
#include <vyr/media/burst/Smpte302Unpacker.h>

#include "foundation/bits/ReverseBits.h"
#include <qen/Log.h>
#include <vyr/es/audio/Smpte302.h>

namespace Vyr {
namespace {

/// Each sample is sent least significant bit first, and is followed by its V, U, C and F bits.
template <unsigned BITS>
void Unpack(unsigned char const* samples, Aes3Frames_t const& frames)
{
    // With 16 bits a subframe has 20 and a pair takes 5 bytes; 20 bits give 6 bytes and 24 bits
    // give 7, so a pair always fits in the 64-bit accumulator.
    constexpr unsigned SUBFRAME_BITS = BITS + 4;
    constexpr size_t PAIR_SIZE = 2 * SUBFRAME_BITS / 8;

    uint32_t* word = frames.words.data();
    for (size_t pair = 0; pair < frames.pairCount; ++pair)
        for (size_t row = 0; row < frames.sampleCount; ++row) {
            // Reversing every byte and placing the first one lowest makes the first bit sent bit
            // 0. The shift by 32 - BITS then puts the sample at the top of the word, and the cast
            // drops all that lies above it.
            unsigned char const* const bytes = samples + (row * frames.pairCount + pair) * PAIR_SIZE;
            uint64_t bits = 0;
            for (size_t index = 0; index < PAIR_SIZE; ++index)
                bits |= uint64_t{ReverseBits(bytes[index])} << 8 * index;
            *word++ = static_cast<uint32_t>(bits << (32 - BITS));
            *word++ = static_cast<uint32_t>(bits >> SUBFRAME_BITS << (32 - BITS));
        }
}

} // namespace

Aes3Frames_t UnpackSmpte302(AudioAccessUnit const& unit)
{
    using Width_e = Smpte302Au::BitsPerSample_e;

    Smpte302Au const packet(unit);
    ByteSlice const samples = packet.GetData().Sub(Smpte302Au::HEADER_SIZE);
    size_t const pairSize = Smpte302Au::GetInFrameSize(packet.GetBitsPerSample());

    Aes3Frames_t frames;
    frames.pairCount = Smpte302Au::GetPairCount(packet.GetNumChannels());
    // The division rounds down, so an incomplete last row is left out. The maximum with 1 keeps a
    // pair size of 0 from becoming a divisor.
    frames.sampleCount =
        std::min(unit.GetSampleCount(), samples.size() / frames.pairCount / std::max(pairSize, size_t{1}));
    frames.words = Qen::CSlice<uint32_t>(frames.pairCount * frames.sampleCount * 2);
    switch (packet.GetBitsPerSample()) {
    case Width_e::Bits16: Unpack<16>(samples.data(), frames); break;
    case Width_e::Bits20: Unpack<20>(samples.data(), frames); break;
    case Width_e::Bits24: Unpack<24>(samples.data(), frames); break;
    // With no known width the frame keeps its size but holds only zeros.
    case Width_e::Reserved:
        for (size_t pair = 0; pair < frames.pairCount; ++pair)
            Qen::MyPrintf("Smpte302DataExtractor: catastrophic failure");
        std::fill(frames.words.begin(), frames.words.end(), 0);
        break;
    }
    return frames;
}

} // namespace Vyr
