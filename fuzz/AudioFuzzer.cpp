// Audio elementary streams: framing, headers, the AAC payload down to SBR, and the SMPTE 337 bursts made of them.

#include "fuzz/common/Streams.h"
#include "support/Slices.h"

#include <vyr/foundation/bits/FieldWriter.h>

namespace Vyr::Fuzz {
namespace {

using enum Program::StreamType_e;
// Reads an input as one kind of audio elementary stream and supplies seeds for each kind. Run and
// MakeSeeds both pass on the same TYPES table, so that the two share one list of stream types.
// Some seeds come from ffmpeg or from captures. The rest are laid out bit by bit, and there the
// lengths written in a header have to agree with the bytes put behind it.
constexpr StreamType TYPES[] = {Mpeg2Audio, AacAdtsAudio, AacLoasAudio, Eac3Audio, Ac4Audio, S302Audio};

std::vector<Bytes> Encode(std::string const& arguments)
{
    // The arguments follow the input and so act on the output: -t 0.005 keeps 240 of the 4800
    // samples per channel.
    return EncodedPayloads("-f lavfi -i anoisesrc=d=0.1:r=48000:seed=1 " + arguments);
}

/// An ADTS frame at 24 kHz of silent channels and arbitrary SBR data, for which there is no encoder at hand.
Bytes SbrFrame(bool isPair, unsigned variant)
{
    constexpr size_t SBR_SIZE = 100;
    FieldWriter block;
    block.Bits(isPair, 3);         // id_syn_ele
    block.Bits(0, isPair ? 5 : 4); // element_instance_tag, common_window
    for (int channel = 0; channel <= isPair; ++channel)
        block.Bits(100 << 14, 22); // global_gain, and no bands
    block.Bits(6, 3);              // ID_FIL
    block.Bits(15, 4);
    // A count of 15 is an escape, and the length is then 14 plus this byte: 14 + 86 = 100. That
    // covers the 24 bits from the extension type to the variant and the 97 random bytes.
    block.U8(SBR_SIZE - 14);
    block.Bits(13, 4);      // EXT_SBR_DATA
    block.Flag(true);       // bs_header_flag
    block.Bits(0xAC80, 16); // sbr_header()
    block.Bits(variant, 3);
    for (uint8_t const byte : RandomBytes(SBR_SIZE - 3, variant))
        block.U8(byte);
    block.Bits(7, 3); // ID_END

    FieldWriter frame;
    frame.Bits(0xFFF158, 24);
    frame.Bits(1 + isPair, 2); // channel_configuration
    // The length counts the seven header bytes too; the top four of the 17 bits are flags left at
    // zero.
    frame.Bits(7 + block.GetSize(), 17);
    frame.Bits(0x1FFC, 13);
    frame.Bytes(block.View());
    return ToBytes(frame.View());
}

Bytes Ac4Frame(ByteView raw)
{
    // The size counts the raw frame alone, so 44 bytes give 00 2C.
    return Join({{0xAC, 0x40, uint8_t(raw.size() >> 8), uint8_t(raw.size())}, ToBytes(raw)});
}

} // namespace

void Run(ByteView input, FakeClock& clock)
{
    RunStream(TYPES, input, clock);
}

Seeds MakeSeeds()
{
    Seeds seeds;
    auto const add = [&](StreamType type, std::vector<Bytes> const& units) {
        AddStreamSeed(seeds, TYPES, type, units);
    };

    add(Mpeg2Audio, Encode("-c:a mp2 -b:a 32k"));
    add(Mpeg2Audio, Encode("-c:a libmp3lame -ar 24000 -b:a 16k"));
    for (std::string const options :
         {"-ac 1 -ar 24000", "-ac 2 -ar 22050", "-ac 2 -profile:a aac_main", "-ac 6", "-ac 2 -ar 24000 -aac_pce 1"}) {
        add(AacAdtsAudio, Encode("-c:a aac -b:a 48k " + options));
        add(AacLoasAudio, Encode("-c:a aac -b:a 48k -mpegts_flags latm " + options));
    }
    // Error-resilient AAC LC with an ErrorProtectionSpecificConfig, and audioMuxVersion 1.
    for (char const* element : {"2000 8b11 8020 0408", "47fc 0000 1013 1000"})
        add(AacLoasAudio, std::vector(3, Join({FromHex("56e030"), FromHex(element), Bytes(40)})));
    // Odd variants are channel pairs. The number is also written in three bits of the frame, which
    // eight variants just fill.
    for (unsigned variant = 0; variant < 8; ++variant)
        add(AacAdtsAudio, std::vector(3, SbrFrame(variant % 2, variant)));
    add(Eac3Audio, Encode("-c:a ac3 -b:a 32k"));
    add(Eac3Audio, Encode("-c:a eac3 -ac 6 -b:a 96k -dmix_mode ltrt -room_type small -mixing_level 90"));
    // The low eleven bits of 000f are the size in 16-bit words less one: (15 + 1) * 2 = 32 bytes,
    // which is 6 + 26 here and 8 + 24 in the dependent frame.
    Bytes const independent = Join({FromHex("0b77 000f 3f 87"), Bytes(26)});
    Bytes const dependent = Join({FromHex("0b77 400f 34 87 d0 20"), Bytes(24)}); // with a channel map
    add(Eac3Audio, std::vector(3, Join({independent, dependent})));
    add(Eac3Audio, PesPayloadsOf(ReadCapture("dvb-hd.ts"), 130));
    add(S302Audio, Encode("-t 0.005 -strict -2 -c:a s302m -ac 2 -sample_fmt s16"));
    add(S302Audio, Encode("-t 0.002 -strict -2 -c:a s302m -ac 6 -sample_fmt s32"));

    add(Ac4Audio, std::vector(3, Ac4Frame(Join({FromHex("8004 9d40"), RandomBytes(40)}))));
    for (char const* name : {"atsc3-route/a0-a02_2-796069160.m4s", "atsc3-route/a1-a13_3-796069160.m4s"})
        if (Bytes const segment = ReadCapture(name); !segment.empty())
            add(Ac4Audio, std::vector(3, Ac4Frame(Cut(segment, AsText(segment).find("mdat") + 4, 200))));
    return seeds;
}

} // namespace Vyr::Fuzz
