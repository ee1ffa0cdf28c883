// Timed-text documents, one to a record, through to CEA-608 and CEA-708 captions.

#include "fuzz/common/Harness.h"

#include <vyr/anc/timedtext/SmpteTtParser.h>
#include <vyr/anc/timedtext/SmpteTtToCcConverter.h>

namespace Vyr::Fuzz {
namespace {

/// The control byte picks one.
constexpr uint64_t TIMESCALES[] = {1000, 90'000, 1'000'000, 0, 1, UINT32_MAX};

// Wraps paragraphs in a document with one style and two regions: r1 at 80% of the height and r2
// below it at 95%. One region is an empty element and the other has an end tag, so both forms are
// read.
Bytes Document(std::string const& paragraphs)
{
    return FromText(R"(<tt><head><styling><style xml:id="s1" tts:fontFamily="proportionalSansSerif" )"
                    R"(tts:fontSize="25.5px" tts:color="white" tts:backgroundColor="#000000" tts:textAlign="center"/>)"
                    R"(</styling><layout><region xml:id="r1" tts:origin="10% 80%" tts:extent="80.5% 10%"/>)"
                    R"(<region xml:id="r2" tts:origin="10% 95%"></region></layout></head><body><div>)" +
                    paragraphs + "</div></body></tt>");
}

} // namespace

void Run(ByteView input, FakeClock&)
{
    // Declared before the parser, which holds a pointer to it, and so destroyed after it.
    SmpteTtToCcConverter converter;
    converter.Subscribe([](unsigned, CcPacket_t const&) {});
    SmpteTtParser parser;
    parser.Subscribe({&converter, &SmpteTtToCcConverter::Receive});
    // One parser and converter serve all records, so a document meets the captions left by earlier
    // ones. Control 0 picks a timescale of 1000 and 2 one of 1'000'000; the modulo keeps any
    // control byte within the table.
    for (Record const& record : SplitRecords(input))
        parser.ReceiveSmpteTt(1, record.data, TIMESCALES[record.control % std::size(TIMESCALES)]);
}

Seeds MakeSeeds()
{
    Seeds seeds(1);
    AddRecord(seeds[0], 0,
              Document(R"(<p xml:id="c1" region="r1" style="s1" begin="00:00:01.000" end="00:00:03.500">One<br/>)"
                       R"(<span tts:backgroundColor="black">two &amp; &#233; ♪</span></p>)"
                       R"(<p xml:id="c2" region="r2" begin="2s" end="4000ms">three</p>)"));
    AddRecord(seeds[0], 0, Document(R"(<p region="r1" style="s1" begin="3500t" end="9s">two<br></br>two more</p>)"));

    // Roll-up captions, in which each line grows and then moves to the region above.
    auto const line = [](int second, char const* region, std::string const& text) {
        // Each line lasts one second: line(1, "r2", "a") runs from 1s to 2s in the lower region.
        return R"(<p style="s1" region=")" + std::string(region) + R"(" begin=")" + std::to_string(second) +
               R"(s" end=")" + std::to_string(second + 1) + R"(s">)" + text + "</p>";
    };
    // One seed has bare lines and the other a break at the end of each.
    for (std::string const end : {"", "<br/>"}) {
        Bytes& seed = seeds.emplace_back();
        AddRecord(seed, 0, Document(line(1, "r2", "a" + end) + line(2, "r2", "a b" + end) + line(3, "r1", "c" + end)));
        // Here "a b", last seen in r2, is in r1, while "c" in r2 grows to "c d" a second later.
        AddRecord(seed, 0,
                  Document(line(4, "r1", "a b" + end) + line(4, "r2", "c" + end) + line(5, "r1", "a b" + end) +
                           line(5, "r2", "c d" + end)));
    }
    // A segment is used from its first tt element to its end, box headers before it being left
    // out.
    for (char const* name : {"atsc3-route/d4_4-796069160.m4s", "atsc3-route/d4_4-796069161.m4s"})
        if (Bytes const segment = ReadCapture(name); !segment.empty())
            AddRecord(seeds.emplace_back(), 2, Cut(segment, AsText(segment).find("<tt")));
    return seeds;
}

} // namespace Vyr::Fuzz
