// Video elementary streams: framing, parameter sets, SEI and user data, and the captions in them.

#include "fuzz/common/Streams.h"

namespace Vyr::Fuzz {
namespace {

using enum Program::StreamType_e;
// RunStream takes the first input byte modulo 4 as an index into this list, so 5 picks HevcVideo.
// Reordering it gives stored inputs another codec.
constexpr StreamType TYPES[] = {AvcVideo, HevcVideo, Mpeg2Video, J2kVideo};

/// ATSC A/53 user data: a CEA-608 pair and a CEA-708 packet.
constexpr char CAPTIONS[] = "47413934 03 43ff fc9420 ff0221 fe4100 ff";

std::vector<Bytes> Encode(std::string const& arguments)
{
    return EncodedPayloads("-f lavfi -i testsrc2=s=64x64:r=30000/1001 -frames:v 5 " + arguments);
}

/// Puts the bytes before the first start code of each picture that is followed by a byte for which `isSlice` holds.
std::vector<Bytes> BeforeSlices(std::vector<Bytes> pictures, std::string const& hex, bool (*isSlice)(uint8_t))
{
    Bytes const inserted = FromHex(hex);
    for (Bytes& picture : pictures) {
        // The bound keeps picture[at + 3] in range. In a picture that starts with 00 00 00 01 65
        // the match is at 1, so the first zero stays in front of the inserted bytes. With no match
        // they go in four bytes before the end, or at the front if there are four bytes or fewer.
        size_t at = 0;
        while (at + 4 < picture.size() && !(LoadBe24(&picture[at]) == 1 && isSlice(picture[at + 3])))
            ++at;
        picture.insert(picture.begin() + at, inserted.begin(), inserted.end());
    }
    return pictures;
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
    // The size bytes must follow the content: 14 is hexadecimal for 20, the 3 bytes of b50031 and
    // the 17 of CAPTIONS, and 09 is 3 + 4 + 2.
    std::string const captionSei = std::string("04 14 b50031") + CAPTIONS + "04 09 b50031 44544731 41f8 80";

    // The mask drops the bit in which NAL unit types 1 and 5 differ, so both kinds of slice match:
    // 0x41 and 0x65 give 1, while an SPS, 0x67, gives 3.
    for (char const* options :
         {"-profile:v baseline", "-pix_fmt yuv444p10 -x264-params cqm=jvt -color_trc arib-std-b67",
          "-flags +ildct -b:v 100k -maxrate 100k -bufsize 100k -x264-params nal-hrd=cbr:slices=2"})
        add(AvcVideo, BeforeSlices(Encode(std::string("-c:v libx264 ") + options), "000001 06" + captionSei,
                                   [](uint8_t header) { return (header & 0x1B) == 1; }));
    // The NAL unit type starts at the second lowest bit, so a header byte below 0x40 is a type
    // below 32, which is slice data.
    for (char const* options :
         {"temporal-layers=1:scaling-list=default", "hrd=1:vbv-maxrate=100:vbv-bufsize=100:interlace=tff",
          "max-cll=1000,400:atc-sei=18:master-display=G(1,2)B(3,4)R(5,6)WP(7,8)L(10000,1)"})
        add(HevcVideo,
            BeforeSlices(Encode(std::string("-c:v libx265 -x265-params 'log-level=none:info=0:") + options + "'"),
                         "000001 4e01" + captionSei, [](uint8_t header) { return header < 0x40; }));
    // Slices of the top row have code 1, so the user data lands after the picture headers and
    // before the first slice.
    for (std::string const userData : {CAPTIONS, "03 81 10 ac 52 04 c0 ff", "44544731 41f8"}) // A/53, SCTE 20, AFD
        add(Mpeg2Video, BeforeSlices(Encode("-c:v mpeg2video -bf 1 -flags +ildct -seq_disp_ext 1"),
                                     "000001b2" + userData, [](uint8_t code) { return code == 1; }));

    // An SPS with a scaling list and pic_order_cnt_type 1, which the encoder does not write.
    add(AvcVideo, std::vector(3, Join({FromHex("00000001 09f0 00000001 6764001e adffff80 50a64212 64 00000001 68ce3880"
                                               "00000001 658884"),
                                       Bytes(20, 0x55)})));

    Bytes const codestream = FromHex("ff4f ff51 002f 0102 00000780 00000438 00000000 00000000 00000780 00000438"
                                     "00000000 00000000 0003 090101 090201 090201 ff90 ffd9");
    Bytes const elsm = Join({FromText("elsmfrat"), FromHex("0001 0019"), FromText("brat"),
                             FromHex("01000000 00000037 00000037"), FromText("fiel"), FromHex("0201"), FromText("tcod"),
                             Bytes(4), FromText("bcol"), FromHex("03ff"), FromText("dmon"), Bytes(24, 1)});
    Bytes const comment = FromHex("ff64 000e 4d4d 0000 00000e10 00000000");
    // With the elsm box in front, these units suit the ParseElsmBox branch of FindCodeStreams;
    // those of the next seed have no box and suit the scan.
    add(J2kVideo, std::vector(3, Join({elsm, codestream, codestream})));
    add(J2kVideo, std::vector(3, Join({comment, codestream, comment, codestream})));

    // Without the recording there are no payloads, and AddStreamSeed leaves this seed out.
    add(AvcVideo, PesPayloadsOf(ReadCapture("dvb-hd.ts"), 120));
    return seeds;
}

} // namespace Vyr::Fuzz
