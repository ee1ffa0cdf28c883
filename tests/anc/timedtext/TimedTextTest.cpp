#include "anc/timedtext/Cea708Decoder.h"
#include "support/AncWords.h"
#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Slices.h"

#include <qen/Str.h>
#include <vyr/anc/captions/CcProcessor.h>
#include <vyr/anc/timedtext/SmpteTtToCcConverter.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>

#include <dlfcn.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Converter = SmpteTtToCcConverter;
using Texts = std::vector<std::string>;

std::string Paragraph(std::string const& text, std::string const& begin = "1s", std::string const& region = "r1",
                      std::string const& end = "99s")
{
    return R"(<p begin=")" + begin + R"(" end=")" + end + R"(" style="s1" region=")" + region + R"(">)" + text + "</p>";
}

std::string Document(std::string const& paragraphs)
{
    return R"(<tt><head>
        <styling><style xml:id="s1" tts:fontFamily="proportionalSansSerif" tts:fontSize="25.5px" tts:color="white"/></styling>
        <layout>
          <region xml:id="r1" tts:origin="10% 90%" tts:extent="80.5% 10%"/>
          <region xml:id="r2" tts:origin="10% 95%"/>
        </layout></head><body><div>)" +
           paragraphs + "</div></body></tt>";
}

SmpteTtParser::SmpteData_t Parse(std::string const& text, uint64_t timescale = 1000)
{
    SmpteTtParser::SmpteData_t result;
    SmpteTtParser parser;
    parser.Subscribe([&](unsigned, SmpteTtParser::SmpteData_t const& data) { result = data; });
    parser.ReceiveSmpteTt(1, ToSlice(AsBytes(text)), timescale);
    return result;
}

TEST(SmpteTtParser, ReadsStylesRegionsAndCaptions)
{
    auto const data =
        Parse(Document(R"(<p xml:id="c1" region="legend" style="s1" begin="00:00:01.000" end="00:00:03.500">
        <span a="1">Hello <span>big</span></span><br/>&amp;amp;lt;W&#39;or
ld&quot; </p>)"));
    EXPECT_EQ(data.styles.at("s1").fontSize, 25.5f);
    EXPECT_EQ(data.styles.at("s1").color, "white");
    EXPECT_THAT(data.layouts.at("r1"), testing::FieldsAre(10, 90, 80.5f, 10));
    EXPECT_THAT(data.captions.at("c1"),
                testing::FieldsAre(1, 3.5, "legend", "s1", "", "Hello big<br/>&amp;lt;W'or ld\"", 0u));
}

TEST(SmpteTtParser, ReadsTimesAsSeconds)
{
    LogCapture log;
    std::pair<std::string, double> const cases[] = {
        {"01:02:03.5", 3723.5},
        {"1.5s", 1.5},
        {"500ms", 0.5},
        {"2m", 120},
        {"2h", 7200},
        {"2500t", 2.5},
        {"5", 0},
        {"00:00:05:12", 0},
        {"01:05", 0},
        {"1:.:1", 0},
        {"-5s", 0},
        {std::string(400, '9') + "s", 0},
        {"12f", 0},
        {"5x", 0},
        {"5sec", 0},
        {"1.5s ", 1.5},
    };
    for (auto const& [text, seconds] : cases)
        EXPECT_EQ(Parse(Document(Paragraph("x", text))).captions.at("Pcount_0").begin, seconds) << text;
}

TEST(SmpteTtParser, InheritsStylesAsTtmlDoes)
{
    auto const styleOf = [](std::string const& region, std::string const& body, std::string const& paragraph) {
        auto const data = Parse(R"(<tt xmlns:tts="http://www.w3.org/ns/ttml#styling"><head><styling>
              <style xml:id="big" tts:fontSize="80px" tts:color="red"/>
              <style xml:id="sans" tts:fontFamily="proportionalSansSerif"/>
              <style xml:id="small" style="big" tts:fontSize="20px"/>
              <style xml:id="loop" style="loop big"/></styling>
            <layout><region xml:id="r1")" +
                                region + R"(/></layout></head>
            <body region="r1")" +
                                body + "><div>" + paragraph + "</div></body></tt>");
        auto const& caption = data.captions.at("Pcount_0");
        auto const& style = data.styles.at(caption.style);
        return std::tuple(caption.style, style.fontSize, style.fontFamily, style.color, style.backgroundColor);
    };
    using Style = std::tuple<std::string, float, std::string, std::string, std::string>;
    std::tuple<std::string, std::string, std::string, Style> const cases[] = {
        // named on the paragraph or its first span
        {"", "", R"(<p begin="1s" style="big">a</p>)", {"big", 80, "", "red", ""}},
        {"", "", R"(<p begin="1s"><span style="big">a</span> b</p>)", {"big", 80, "", "red", ""}},
        // from the body, the region, or nowhere: the one style element that gives it, or the caption's own
        {"", R"( style="big")", R"(<p begin="1s">a</p>)", {"big", 80, "", "red", ""}},
        {R"( style="big" tts:fontFamily="monospace")",
         "",
         R"(<p begin="1s">a</p>)",
         {"#Pcount_0", 80, "monospace", "red", ""}},
        {R"(><style tts:fontSize="30px"/></region><region xml:id="r2")",
         "",
         R"(<p begin="1s">a</p>)",
         {"#Pcount_0", 30, "", "", ""}},
        {"", "", R"(<p begin="1s">a</p>)", {"#Pcount_0", 0, "", "", ""}},
        // the element over its ancestors over the region; later references over earlier, attributes over both
        {R"( tts:fontSize="30px")",
         R"( style="big")",
         R"(<p begin="1s" style="sans">a</p>)",
         {"#Pcount_0", 80, "proportionalSansSerif", "red", ""}},
        {"", "", R"(<p begin="1s" style="small">a</p>)", {"#Pcount_0", 20, "", "red", ""}},
        {"",
         "",
         R"(<p begin="1s" style="big sans" tts:color="lime">a</p>)",
         {"#Pcount_0", 80, "proportionalSansSerif", "lime", ""}},
        {"", "", R"(<p begin="1s" style="loop">a</p>)", {"#Pcount_0", 80, "", "red", ""}},
        // a background is the paragraph's own, and not inherited
        {"", R"( tts:backgroundColor="black")", R"(<p begin="1s">a</p>)", {"#Pcount_0", 0, "", "", ""}},
        {"",
         "",
         R"(<p begin="1s" style="big" tts:backgroundColor="black">a</p>)",
         {"#Pcount_0", 80, "", "red", "black"}},
    };
    LogCapture log;
    for (auto const& [region, body, paragraph, style] : cases)
        EXPECT_EQ(styleOf(region, body, paragraph), style) << region << " / " << body << " / " << paragraph;
}

TEST(SmpteTtParser, PlacesARegionWhereItsAttributesAndStylesSay)
{
    std::pair<std::string, SmpteTtParser::Layout_t> const cases[] = {
        {R"(<region xml:id="r" tts:origin="10% 80%" tts:extent="80% 15%"/>)", {10, 80, 80, 15}},
        {R"(<region xml:id="r" style="low"/>)", {10, 80, 80, 15}},
        {R"(<region xml:id="r"><style tts:origin="5% 60%" tts:extent="90% 20%"/></region>)", {5, 60, 90, 20}},
        // its own attributes over the styles that it holds, over those that it refers to
        {R"(<region xml:id="r" style="low" tts:extent="50% 5%"/>)", {10, 80, 50, 5}},
        {R"(<region xml:id="r" style="low"><style tts:origin="5% 60%"/></region>)", {5, 60, 80, 15}},
        {R"(<region xml:id="r" style="low" tts:origin="1% 2%"><style tts:origin="5% 60%"/></region>)", {1, 2, 80, 15}},
    };
    for (auto const& [region, layout] : cases) {
        auto const data = Parse(R"(<tt xmlns:tts="http://www.w3.org/ns/ttml#styling"><head><styling>
            <style xml:id="low" tts:origin="10% 80%" tts:extent="80% 15%"/></styling><layout>)" +
                                region + "</layout></head><body/></tt>");
        ASSERT_TRUE(data.layouts.contains("r")) << region;
        EXPECT_THAT(data.layouts.at("r"),
                    testing::FieldsAre(layout.originX, layout.originY, layout.extentX, layout.extentY))
            << region;
    }
}

TEST(SmpteTtParser, LeavesOutOnlyWhatItCannotRead)
{
    LogCapture log;
    auto const data =
        Parse(R"(<layout><region tts:origin="1% 2%"></region><region xml:id="a" tts:origin="10 80"></region>
        <region xml:id="b"></region></layout>
        <body><div x="1"><p>untimed</p></div><div begin="1s"><p> </p></div><div end="2s"><p>kept</p><p begin="3s">cut)");
    EXPECT_THAT(data.layouts, ElementsAre(testing::Key("b")));
    ASSERT_EQ(data.captions.size(), 1u);
    EXPECT_THAT(data.captions.at("Pcount_2"), testing::FieldsAre(0, 2, "", "#Pcount_2", "", "kept", 0u));
    EXPECT_EQ(log.Count("Get caption fail."), 2u);
    for (auto const* message : {"ParseStyle Get styling string error.", "GetLayoutProperties Xml id error.",
                                "Get origin attribute fail.", "Parse fail."})
        EXPECT_EQ(log.Count(message), 1u) << message;
}

TEST(SmpteTtParser, ADamagedTagCostsOnlyWhatItSpecifies)
{
    std::string const clean = R"(<tt><head><styling><style xml:id="s1" tts:fontFamily="monospace"/></styling>
        <layout><region xml:id="r0" tts:origin="10% 10%"></region><region xml:id="r1" tts:origin="10% 90%"/></layout></head>
        <body><div begin="10s"><p begin="1s" end="2s" region="r1" style="s1">one</p></div>
        <div begin="20s"><p begin="1s" end="2s" region="r1" style="s1">two</p></div>
        <div begin="30s"><p begin="1s" end="2s" region="r1" style="s1">three</p></div></body></tt>)";
    using Shown = std::set<std::tuple<double, std::string, float, std::string>>;
    auto const shown = [](std::string const& document) {
        auto const data = Parse(document);
        Shown captions;
        for (auto const& [key, caption] : data.captions) {
            auto const layout = data.layouts.find(caption.region);
            auto const style = data.styles.find(caption.style);
            captions.emplace(caption.begin, caption.text, layout != data.layouts.end() ? layout->second.originY : -1,
                             style != data.styles.end() ? style->second.fontFamily : "?");
        }
        return captions;
    };
    Shown const all = {{11, "one", 90, "monospace"}, {21, "two", 90, "monospace"}, {31, "three", 90, "monospace"}};
    ASSERT_EQ(shown(clean), all);
    Shown const secondUntimed = {
        {1, "two", 90, "monospace"}, {11, "one", 90, "monospace"}, {31, "three", 90, "monospace"}};
    LogCapture log;
    // A division whose tag is struck loses its time, and only that; an element that no one knows holds no
    // division, and a section or body whose tag cannot be read still holds what it held.
    for (auto const& [from, to, expected] : std::vector<std::tuple<std::string, std::string, Shown>>{
             {R"(<div begin="20s">)", R"(<dvi begin="20s">)", secondUntimed},
             {R"(<div begin="20s">)", R"(<div begin="20s"<>)", secondUntimed},
             {R"(<div begin="20s">)", R"(<x><div begin="20s">)", all},
             {"<body>", "<body&>", all},
             {"<body>", "<bdy>", all},
             {"<body>", "<body", all},
             {"<body>", R"(<body x="1>)", all},
             {"<body>", "", all},
             {"<head>", "<hed>", all},
             {"</head>", "</hXad>", all},
             {"</layout>", "</lyout>", all},
             {"</styling>", "</styling", all},
             {"</region>", "</rgion>", all},
             {"<tt>", "<tX>", all},
             {"<tt>", "<tt a<>", all},
         }) {
        auto damaged = clean;
        damaged.replace(damaged.find(from), from.size(), to);
        EXPECT_EQ(shown(damaged), expected) << to;
    }
}

TEST(SmpteTtParser, CopesWithDeepNestingAndLongEntityChains)
{
    std::string opening, ampersand = "&", closing;
    for (int i = 0; i < 100'000; ++i) {
        opening += "<span>";
        ampersand += "amp;";
        closing += "</span>";
    }
    // A reference is read once: "&amp;amp;" is the text "&amp;".
    EXPECT_EQ(Parse(Document(Paragraph(opening + ampersand + closing))).captions.at("Pcount_0").text,
              "&" + ampersand.substr(5));

    // What is never closed is read in linear time, and the paragraph after it still is.
    LogCapture log;
    for (std::string const unclosed : {"&", "<!--", "<![CDATA[", "<?", "<p begin=\"", "<", "<br", "<span>"}) {
        std::string repeated;
        for (int i = 0; i < 100'000; ++i)
            repeated += unclosed;
        auto const data = Parse(Document(Paragraph(repeated) + Paragraph("after", "2s")));
        EXPECT_EQ(data.captions.at("Pcount_1").text, "after") << unclosed;
    }
}

TEST(NaturalOrder, ComparesDigitRunsAsNumbersAndKeepsAllKeysApart)
{
    Texts const sorted = {"", "r", "r01", "r1", "r1_2", "r1_10", "r2", "r99999999999999999999999", "ra", "r\xC3"};
    for (size_t a = 0; a < sorted.size(); ++a) {
        for (size_t b = 0; b < sorted.size(); ++b)
            EXPECT_EQ(NaturalOrder_t()(sorted[a], sorted[b]), a < b) << sorted[a] << ' ' << sorted[b];
    }
}

class TimedText : public testing::Test {
protected:
    TimedText()
    {
        parser.Subscribe({&converter, &Converter::Receive});
        converter.Subscribe([this](unsigned, CcPacket_t const& packet) { packets.push_back(packet); });
    }

    void Convert(std::string const& document, unsigned program = 1, uint64_t timescale = 1'000'000)
    {
        packets.clear();
        parser.ReceiveSmpteTt(program, ToSlice(AsBytes(document)), timescale);
    }

    struct DtvccPacket {
        Pcr pts;
        Bytes bytes;
    };

    std::vector<DtvccPacket> Dtvcc() const
    {
        std::vector<DtvccPacket> result;
        for (auto const& packet : packets) {
            EXPECT_EQ(packet.data.size(), 32u);
            for (auto construct = packet.data.Sub(5); !construct.empty(); construct.Skip(3)) {
                if (construct[0] == 0xFF)
                    result.push_back({packet.pts, {}});
                if (construct[0] >= 0xFE)
                    Append(result.at(result.size() - 1).bytes, construct.Sub(1, 2));
            }
        }
        return result;
    }

    std::string Cea608() const
    {
        std::string pairs;
        for (auto const& packet : packets)
            pairs += ToHex(packet.data.Sub(3, 2)) + ' ';
        return pairs;
    }

    /// The CEA-708 windows of short rows, each as "seconds:row|row|".
    Texts Windows() const
    {
        Texts windows;
        for (auto const& [pts, bytes] : Dtvcc()) {
            if (bytes[2] == 0x8C)
                windows.push_back(std::to_string(pts.GetBase() / 90'000) + ':');
            else if (bytes[2] != 0x0D && bytes[2] != 0x92)
                windows.back() += ToText(ByteView(bytes).subspan(2, (bytes[1] & 0x1F) - 1)) + '|';
        }
        return windows;
    }

    /// The lines that ffmpeg decodes from the CEA-608 in the CDPs that the documents give.
    Texts DecodeWithFfmpeg(Texts documents)
    {
        Collector<AdpContainer> cdps;
        CcProcessor processor;
        VideoCodecInfo_t info;
        info.picture.frameRateNumerator = 30;
        processor.SetVideoCodecInfo(info);
        processor.Subscribe(cdps);
        // A pop-on caption is complete when the next one replaces it.
        documents.push_back(Document(Paragraph("the end", "1000s")));
        for (auto const& document : documents) {
            Convert(document);
            std::ranges::for_each(packets, processor.GetSubscriber());
        }

        std::string mcc = "File Format=MacCaption_MCC V1.0\n\nTime Code Rate=30\n\n";
        int frame = 0;
        for (auto const& container : cdps.Items()) {
            auto const packet = container.GetAncPackets().at(0);
            mcc += Qen::Str::Format("00:00:%02d:%02d\t", frame / 30, frame % 30);
            for (int const byte :
                 Join({FromHex("6101"), {uint8_t(packet.dataCount)}, AncPayload(packet), {uint8_t(packet.checksum)}}))
                mcc += Qen::Str::Format("%02X", byte);
            mcc += '\n';
            ++frame;
        }
        return ReadSubtitlesWithFfmpeg("cc.mcc", mcc);
    }

    /// The lines that ffmpeg's SCC reader decodes from the CEA-608 pairs of the documents, one caption a second.
    Texts DecodeSccWithFfmpeg(Texts documents)
    {
        documents.push_back(Document(Paragraph("the end", "1000s")));
        std::string scc = "Scenarist_SCC V1.0\n\n";
        int second = 1;
        for (auto const& document : documents) {
            Convert(document);
            scc += Qen::Str::Format("00:00:%02d;00\t", second++);
            for (auto const& packet : packets)
                scc += ToHex(packet.data.Sub(3, 2)) + ' ';
            scc += "\n\n";
        }
        return ReadSubtitlesWithFfmpeg("cc.scc", scc);
    }

    /// The text lines of a caption file as ffmpeg reads it, without styles, times and the closing caption.
    static Texts ReadSubtitlesWithFfmpeg(std::string const& name, std::string const& content)
    {
        TempDir const dir;
        Texts lines;
        for (auto const& line : Split(CommandOutput("ffmpeg -v error -i " + dir.Write(name, AsBytes(content)) +
                                                    " -f srt - | sed -E 's/<[^>]*>|\\{\\\\[^}]*\\}|\\r//g'"))) {
            if (line.find_first_not_of("0123456789:, ->") != line.npos && line != "the end")
                lines.push_back(line);
        }
        return lines;
    }

    std::vector<CcPacket_t> packets;
    Converter converter;
    SmpteTtParser parser;
};

TEST_F(TimedText, FfmpegReadsTheTextBack)
{
    EXPECT_THAT(DecodeWithFfmpeg({Document(Paragraph("Hello<br/>big &amp; wide world", "2s")),
                                  Document(Paragraph("Second one", "6s") + Paragraph("♪ odd", "6s", "r2"))}),
                ElementsAre("Hello", "big & wide world", "Second one", "♪ odd"));
}

/// Each character of a UTF-8 text, as UTF-8.
Texts Characters(std::string const& text)
{
    Texts characters;
    for (size_t i = 0; i < text.size();) {
        size_t const size = std::max(1, std::countl_one(static_cast<unsigned char>(text[i])));
        characters.push_back(text.substr(i, size));
        i += size;
    }
    return characters;
}

std::string ToUtf8(char32_t character)
{
    std::string text;
    if (character < 0x80)
        return text += static_cast<char>(character);
    int const size = character < 0x800 ? 2 : character < 0x10000 ? 3 : 4;
    text += static_cast<char>((0xF00 >> size) | (character >> 6 * (size - 1)));
    for (int i = size - 2; i >= 0; --i)
        text += static_cast<char>(0x80 | (character >> 6 * i & 0x3F));
    return text;
}

/// A caption of a random document, and the screens that a viewer should see.
struct TimedCaption {
    int begin, end; ///< in half seconds
    std::string region;
    Texts lines;
};

struct Screen {
    int64_t milliseconds;
    Texts lines;
    /// Where the window stands: in CEA-708 its top region's origin, in percent of the screen's height; in CEA-608
    /// the row of its first line.
    int top = 0;
    int anchorPoint = 0; ///< of the CEA-708 window
    int left = 0;        ///< of the CEA-708 window: its top region's origin, in percent of the screen's width

    bool operator==(Screen const&) const = default;
    friend std::ostream& operator<<(std::ostream& out, Screen const& screen)
    {
        out << screen.milliseconds << " ms, at " << screen.left << ' ' << screen.top << " (" << screen.anchorPoint
            << "):";
        for (auto const& line : screen.lines)
            out << " [" << line << ']';
        return out;
    }
};

/// The vertical origin of region `r<number>` of the documents of the search, in percent.
int RegionOrigin(int number)
{
    return 30 + 20 * number;
}

/// The horizontal origin of region `r<number>`, in percent.
int RegionLeft(int number)
{
    return 4 + 6 * number;
}

/// Their height, in percent.
constexpr int REGION_EXTENT = 10;

/// The display alignments of a document's regions, from the first; empty where a region has none.
using Alignments = std::vector<std::string>;

Alignments RandomAlignments(int regionCount, std::mt19937& random)
{
    Alignments alignments;
    for (int region = 1; region <= regionCount; ++region)
        alignments.push_back(Texts{"", "before", "center", "after"}[random() % 4]);
    return alignments;
}

/// The time at which ffmpeg shows a caption of SCC at the frame of `halfSeconds`: it counts 33 ms to a frame.
int64_t FfmpegMilliseconds(int64_t halfSeconds)
{
    return halfSeconds / 2 * 1000 + halfSeconds % 2 * 15 * 33;
}

/// Words of captions, with the characters that a document must or may write as references.
std::string RandomWord(std::mt19937& random)
{
    static Texts const characters = {"a", "b", "c", "k", "m", "q", "x", "z", "0", "7", "é", "♪", "&", "'", "\""};
    std::string text;
    for (size_t size = 1 + random() % 6; text.size() < size;) {
        auto const& character = characters[random() % (random() % 4 == 0 ? characters.size() : 10)];
        // Decoders that drop every repeated code show two equal special characters of CEA-608 as one.
        if (character.size() == 1 || !text.ends_with(character))
            text += character;
    }
    return text;
}

char32_t CodePoint(std::string const& character)
{
    if (character == "é")
        return U'é';
    if (character == "♪")
        return U'♪';
    return static_cast<unsigned char>(character[0]);
}

/// The character as XML may write it: itself, where it may stand as itself, or a reference, by number, decimal
/// or hexadecimal, or by name.
std::string WriteCharacter(std::string const& character, std::mt19937& random)
{
    static std::map<std::string, std::string> const names = {
        {"&", "&amp;"}, {"'", "&apos;"}, {"\"", "&quot;"}, {"<", "&lt;"}, {">", "&gt;"}};
    bool const mustRefer = character == "&" || character == "<";
    switch (random() % (mustRefer ? 3 : 6)) {
    case 0: return "&#" + std::to_string(CodePoint(character)) + ';';
    case 1: return Qen::Str::Format("&#x%X;", static_cast<unsigned>(CodePoint(character)));
    case 2:
        if (names.contains(character))
            return names.at(character);
        [[fallthrough]];
    default: return character;
    }
}

/// How a document writes the white space between words, and where a line breaks.
struct Spacing {
    bool preserve; ///< xml:space="preserve"
    std::string lineBreak;
};

/// A line of words: characters written as XML may, words in spans or not, and, where white space is collapsed,
/// spaces as runs of spaces, tabs and line feeds.
std::string WriteLine(std::string const& line, Spacing const& spacing, std::mt19937& random)
{
    std::string text;
    bool inSpan = false;
    for (auto const& character : Characters(line)) {
        if (character != " ") {
            text += WriteCharacter(character, random);
            continue;
        }
        if (inSpan && random() % 2 == 0) {
            text += "</span>";
            inSpan = false;
        }
        if (spacing.preserve)
            text += ' ';
        else
            text += Texts{" ", "  ", "\n        ", "\t", " \n"}[random() % 5];
        if (!inSpan && random() % 3 == 0) {
            text += random() % 2 ? R"(<span tts:fontStyle="italic">)" : "<span>";
            inSpan = true;
        }
    }
    return text + (inSpan ? "</span>" : "");
}

/// A time in one of the expressions that the reader takes.
std::string WriteTime(int halfSeconds, uint64_t tickRate, std::mt19937& random)
{
    double const seconds = halfSeconds / 2.0;
    // Minutes and hours only where they are exact in binary, eighths of them.
    bool const inMinutes = halfSeconds % 15 == 0;
    bool const inHours = halfSeconds % 900 == 0;
    switch (random() % (inHours ? 7 : inMinutes ? 6 : 5)) {
    case 0:
        return Qen::Str::Format(random() % 2 ? "%02d:%02d:%06.3f" : "%d:%02d:%04.1f", halfSeconds / 7200,
                                halfSeconds / 120 % 60, halfSeconds % 120 / 2.0);
    case 1: return Qen::Str::Format("%.1fs", seconds);
    case 2: return std::to_string(halfSeconds * 500) + "ms";
    case 3: return std::to_string(halfSeconds * tickRate / 2) + 't';
    case 4:
        if (halfSeconds % 2 == 0)
            return Qen::Str::Format("%d:%02d:%02d", halfSeconds / 7200, halfSeconds / 120 % 60, halfSeconds % 120 / 2);
        return Qen::Str::Format("%.1fs", seconds);
    case 5: return Qen::Str::Format("%.3fm", seconds / 60);
    default: return Qen::Str::Format("%.3fh", seconds / 3600);
    }
}

/// The captions as one of the documents that TTML 1 allows for them: regions and styles given on the
/// paragraphs, on the divisions about them, on the body, on the regions, through other styles or not at all;
/// times counted from a division's begin; line breaks in each form; white space collapsed or preserved.
std::string WriteDocument(std::vector<TimedCaption> const& captions, Alignments const& alignments, std::mt19937& random)
{
    int const regionCount = static_cast<int>(alignments.size());
    enum { ON_P, ON_SPAN, ON_DIV, ON_BODY, ON_REGION, CHAINED, NOWHERE, STYLE_PLACES };
    int const stylePlace = static_cast<int>(random() % STYLE_PLACES);
    bool const regionOnBody = regionCount == 1 && random() % 2;
    bool const regionOnDiv = !regionOnBody && random() % 2;
    enum { DEFAULT, PRESERVE_ON_BODY, PRESERVE_ON_P, SPACE_KINDS };
    int const space = static_cast<int>(random() % SPACE_KINDS);
    uint64_t const tickRate = random() % 2 ? 10'000'000 : 1'000'000; // the document's, or the caller's timescale
    auto const divAttributes = [&random, stylePlace] {
        std::string attributes = random() % 2 ? R"( xml:lang="en")" : "";
        if (stylePlace == ON_DIV)
            attributes += R"( style="s1")";
        return attributes;
    };

    std::string document =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        "\n<tt:tt xmlns:tt=\"http://www.w3.org/ns/ttml\" "
        R"(xmlns:tts="http://www.w3.org/ns/ttml#styling" xmlns:ttp="http://www.w3.org/ns/ttml#parameter")";
    if (tickRate != 1'000'000)
        document += R"( ttp:tickRate="10000000")";
    auto const place = [&alignments](int region) {
        auto const& alignment = alignments.at(region - 1);
        return Qen::Str::Format(R"( tts:origin="%d%% %d%%" tts:extent="70%% %d%%")", RegionLeft(region),
                                RegionOrigin(region), REGION_EXTENT) +
               (alignment.empty() ? "" : R"( tts:displayAlign=")" + alignment + '"');
    };
    document += R"(><tt:head><!-- styles --><tt:styling>
          <tt:style xml:id="s1" tts:fontSize="80%" tts:fontFamily="proportionalSansSerif"/>
          <tt:style xml:id="s2" style="s1" tts:color="yellow"></tt:style>)";
    for (int region = 1; region <= regionCount; ++region)
        document += Qen::Str::Format(R"(<tt:style xml:id="place%d")", region) + place(region) + "/>";
    document += "</tt:styling><tt:layout>";
    for (int region = 1; region <= regionCount; ++region) {
        // A region is placed by its attributes, by a style that it refers to or by one that it holds.
        enum { BY_ATTRIBUTES, BY_REFERENCE, BY_CHILD, PLACINGS };
        int const placing = static_cast<int>(random() % PLACINGS);
        std::string attributes = placing == BY_ATTRIBUTES ? place(region) : "";
        std::string references = placing == BY_REFERENCE ? "place" + std::to_string(region) : "";
        std::string children = placing == BY_CHILD ? "<tt:style" + place(region) + "/>" : "";
        if (stylePlace == ON_REGION) {
            switch (random() % 3) {
            case 0: references += " s1"; break;
            case 1: children += R"(<tt:style tts:fontSize="10%"/>)"; break;
            default: attributes += R"( tts:fontFamily="monospace")"; break;
            }
        }
        document += "<tt:region xml:id=\"r" + std::to_string(region) + '"' + attributes;
        if (!references.empty())
            document += R"( style=")" + references + '"';
        document += children.empty() ? "/>" : '>' + children + "</tt:region>";
    }
    document += "</tt:layout></tt:head>\n<tt:body";
    if (stylePlace == ON_BODY)
        document += R"( style="s2")";
    if (regionOnBody)
        document += R"( region="r1")";
    if (space == PRESERVE_ON_BODY)
        document += R"( xml:space="preserve")";
    document += '>';
    bool const oneDiv = random() % 2;
    if (oneDiv)
        document += "<tt:div" + divAttributes() + '>';
    for (size_t index = 0; index < captions.size(); ++index) {
        auto const& caption = captions[index];
        // The division that holds the paragraph may begin before it.
        int const divBegin = regionOnDiv || !oneDiv ? static_cast<int>(random() % (caption.begin + 1)) : 0;
        bool const ownDiv = regionOnDiv || !oneDiv;
        if (ownDiv) {
            document += "\n  <tt:div" + divAttributes();
            if (regionOnDiv)
                document += R"( region=")" + caption.region + '"';
            if (divBegin != 0 || random() % 2)
                document += R"( begin=")" + WriteTime(divBegin, tickRate, random) + '"';
            document += '>';
        }
        // Lines may stand in paragraphs of their own that begin together, named so that their ids sort the
        // other way round.
        std::vector<std::pair<std::string, Texts>> paragraphs;
        if (caption.lines.size() == 2 && random() % 3 == 0) {
            paragraphs.emplace_back("q" + std::to_string(index) + 'b', Texts{caption.lines[0]});
            paragraphs.emplace_back("q" + std::to_string(index) + 'a', Texts{caption.lines[1]});
        } else {
            paragraphs.emplace_back(random() % 2 ? 'p' + std::string(3, static_cast<char>('a' + index)) : "",
                                    caption.lines); // apart by 3 bytes
        }
        for (auto const& [id, lines] : paragraphs) {
            document += "\n    <tt:p";
            if (!id.empty())
                document += R"( xml:id=")" + id + '"';
            if (!regionOnBody && !regionOnDiv)
                document += R"( region=")" + caption.region + '"';
            if (stylePlace == ON_P || stylePlace == CHAINED)
                document += stylePlace == ON_P ? R"( style="s1")" : R"( style="s2")";
            if (random() % 3 == 0)
                document += R"( tts:color="lime")";
            document += R"( begin=")" + WriteTime(caption.begin - divBegin, tickRate, random) + '"';
            if (random() % 2)
                document += R"( end=")" + WriteTime(caption.end - divBegin, tickRate, random) + '"';
            else
                document += R"( dur=")" + WriteTime(caption.end - caption.begin, tickRate, random) + '"';
            Spacing const spacing = {space != DEFAULT, Texts{"<tt:br/>", "<br></br>", "<tt:br />", "\n"}[random() % 4]};
            bool const preserveOnP = space == PRESERVE_ON_P;
            if (preserveOnP)
                document += R"( xml:space="preserve")";
            document += '>';
            if (!spacing.preserve)
                document += "\n      ";
            std::string text;
            for (auto const& line : lines) {
                if (!text.empty())
                    text += spacing.preserve || spacing.lineBreak != "\n" ? spacing.lineBreak : "<br/>\n";
                std::string const written = WriteLine(line, spacing, random);
                text += stylePlace == ON_SPAN ? R"(<tt:span style="s1">)" + written + "</tt:span>" : written;
            }
            document += text + (spacing.preserve ? "" : "\n    ") + "</tt:p>";
        }
        if (ownDiv)
            document += "</tt:div>";
    }
    if (oneDiv)
        document += "\n</tt:div>";
    return document + "</tt:body></tt:tt>\n";
}

/// Captions that follow one another in each region and overlap across the regions, of one or two lines of a few
/// words.
std::vector<TimedCaption> RandomCaptions(int regionCount, int offset, std::mt19937& random)
{
    auto const word = [&random] { return RandomWord(random); };
    std::vector<TimedCaption> captions;
    for (int region = 1; region <= regionCount; ++region) {
        int time = offset + static_cast<int>(random() % 6);
        for (size_t count = 1 + random() % 3; count > 0; --count) {
            TimedCaption caption{time, time + 2 + static_cast<int>(random() % 12), "r" + std::to_string(region), {}};
            for (size_t line = 1 + random() % 2; line > 0; --line)
                caption.lines.push_back(word() + ' ' + word() + (random() % 2 ? ' ' + word() : ""));
            time = caption.end + static_cast<int>(random() % 4);
            captions.push_back(std::move(caption));
        }
    }
    std::ranges::shuffle(captions, random);
    return captions;
}

/// What a display alignment sets on a region's line: the share of the block of rows above it, and the line's height.
std::pair<float, float> AlignedLine(Alignments const& alignments, int region)
{
    auto const& alignment = alignments.at(region - 1);
    float const above = alignment == "center" ? 0.5f : alignment == "after" ? 1.0f : 0.0f;
    return {above, static_cast<float>(RegionOrigin(region)) + above * REGION_EXTENT};
}

/// At each time at which a caption begins: the lines of every caption then running, by region, placed by `place`
/// from the top region and the number of its lines.
std::vector<Screen> ExpectedScreens(std::vector<TimedCaption> captions, int64_t (*milliseconds)(int64_t),
                                    std::function<void(Screen&, int region, int lines)> const& place)
{
    std::ranges::sort(captions, {}, &TimedCaption::region);
    std::set<int> begins;
    for (auto const& caption : captions)
        begins.insert(caption.begin);
    std::vector<Screen> screens;
    for (int const time : begins) {
        Screen screen{milliseconds(time), {}};
        int topRegion = 0, topLines = 0;
        for (auto const& caption : captions) {
            if (caption.begin > time || time >= caption.end)
                continue;
            if (screen.lines.empty()) {
                topRegion = std::stoi(caption.region.substr(1));
                topLines = static_cast<int>(caption.lines.size());
            }
            screen.lines.insert(screen.lines.end(), caption.lines.begin(), caption.lines.end());
        }
        if (topRegion != 0)
            place(screen, topRegion, topLines);
        screens.push_back(std::move(screen));
    }
    return screens;
}

/// Screens that differ from the one before, with the document that shows each.
struct Screens {
    void Add(Screen screen, size_t document)
    {
        if (!screens.empty() && screens.back().lines == screen.lines)
            return;
        screens.push_back(std::move(screen));
        documents.push_back(document);
    }

    std::vector<Screen> screens;
    std::vector<size_t> documents;
};

/// The vertical position of the first line of each caption in ffmpeg's ASS output of a caption file.
std::vector<int> FfmpegTopPositions(std::string const& path)
{
    std::vector<int> positions;
    for (auto const& line : Split(CommandOutput("ffmpeg -v error -i " + path + " -f ass -"))) {
        size_t const at = line.find("\\pos(");
        int x, y;
        if (line.starts_with("Dialogue:") && at != line.npos &&
            std::sscanf(line.c_str() + at, "\\pos(%d,%d)", &x, &y) == 2)
            positions.push_back(y);
    }
    return positions;
}

/// The CEA-608 row, 0 for the top one, on which ffmpeg shows the first line of each caption of an SCC file: the
/// row whose position it gives when it shows one caption on each row, placed by the preamble address codes of
/// CEA-608.
std::vector<int> FfmpegTopRows(std::string const& path)
{
    static std::vector<int> const rowPositions = [] {
        constexpr std::pair<uint8_t, uint8_t> ROW_CODES[] = {{0x11, 0x40}, {0x11, 0x60}, {0x12, 0x40}, {0x12, 0x60},
                                                             {0x15, 0x40}, {0x15, 0x60}, {0x16, 0x40}, {0x16, 0x60},
                                                             {0x17, 0x40}, {0x17, 0x60}, {0x10, 0x40}, {0x13, 0x40},
                                                             {0x13, 0x60}, {0x14, 0x40}, {0x14, 0x60}};
        auto const odd = [](uint8_t byte) { return static_cast<int>(std::popcount(byte) % 2 ? byte : byte | 0x80); };
        std::string scc = "Scenarist_SCC V1.0\n\n";
        int second = 1;
        for (auto const& [first, second_] : ROW_CODES) {
            auto const pac = Qen::Str::Format("%02x%02x", odd(first), odd(second_));
            scc += Qen::Str::Format("00:00:%02d:00\t9420 9420 94ae 94ae ", second) + pac + ' ' + pac +
                   " c8e9 942c 942c 942f 942f\n\n";
            second += 2;
        }
        scc += Qen::Str::Format("00:00:%02d:00\t942c 942c\n\n", second);
        TempDir const dir;
        return FfmpegTopPositions(dir.Write("rows.scc", AsBytes(scc)));
    }();
    std::vector<int> rows;
    for (int const position : FfmpegTopPositions(path))
        rows.push_back(static_cast<int>(std::ranges::find(rowPositions, position) - rowPositions.begin()));
    return rows;
}

TEST_F(TimedText, EveryCaptionShowsAtItsBeginTimeWithItsTextHoweverTheDocumentIsWritten)
{
    constexpr int DOCUMENT_SPAN = 120; // half seconds
    constexpr int DOCUMENT_COUNT = 300;
    Texts documents;
    Screens expected608, expected708, shown708;
    std::string scc = "Scenarist_SCC V1.0\n\n";
    auto const addWindow = [&scc](Pcr const& pts, std::string const& pairs) {
        uint64_t const frames = pts.GetBase() * 30 / 90'000;
        scc += Qen::Str::Format("%02d:%02d:%02d:%02d\t", int(frames / 108'000), int(frames / 1800 % 60),
                                int(frames / 30 % 60), int(frames % 30)) +
               pairs + "\n\n";
    };
    Cea708Decoder cea708;
    for (int document = 0; document < DOCUMENT_COUNT; ++document) {
        std::mt19937 random(document);
        int const regionCount = 1 + document % 3;
        auto const captions = RandomCaptions(regionCount, 2 + document * DOCUMENT_SPAN, random);
        auto const alignments = RandomAlignments(regionCount, random);
        documents.push_back(WriteDocument(captions, alignments, random));
        Convert(documents.back());
        // In CEA-608 the top region's first, middle or last line stands at 14 / 15 of the height of its top, middle
        // or bottom, in whole rows, and the window within the fifteen rows of the screen.
        auto const placeRows = [&alignments](Screen& screen, int region, int lines) {
            auto const [above, height] = AlignedLine(alignments, region);
            float const row = std::max(14.0f * height / 100 - above * static_cast<float>(lines - 1), 0.0f);
            screen.top = std::min(static_cast<int>(row), 15 - static_cast<int>(screen.lines.size()));
        };
        // In CEA-708 the window's left edge is anchored at the top region's line: at the top of the window (anchor
        // point 0, upper left), at its middle (3, middle left) where the region centres its rows, or at its bottom
        // (6, lower left) where it sets them at its end.
        auto const placeWindow = [&alignments](Screen& screen, int region, int) {
            auto const [above, height] = AlignedLine(alignments, region);
            screen.top = std::min(static_cast<int>(height), 99); // as far down as relative positioning goes
            screen.anchorPoint = above == 0 ? 0 : above == 0.5f ? 3 : 6;
            screen.left = RegionLeft(region);
        };
        for (auto& screen : ExpectedScreens(captions, FfmpegMilliseconds, placeRows)) {
            // ffmpeg draws the apostrophe of CEA-608 as a closing quote.
            for (auto& line : screen.lines) {
                for (size_t at; (at = line.find('\'')) != line.npos;)
                    line.replace(at, 1, "’");
            }
            expected608.Add(std::move(screen), documents.size() - 1);
        }
        for (auto& screen :
             ExpectedScreens(captions, [](int64_t halfSeconds) { return halfSeconds * 500; }, placeWindow))
            expected708.Add(std::move(screen), documents.size() - 1);
        // The packets of a window follow one another, with its time.
        std::string pairs;
        for (size_t i = 0; i < packets.size(); ++i) {
            pairs += ToHex(packets[i].data.Sub(3, 2)) + ' ';
            cea708.Put(packets[i]);
            if (i + 1 < packets.size() && packets[i + 1].pts == packets[i].pts)
                continue;
            addWindow(packets[i].pts, std::exchange(pairs, {}));
            Screen screen{static_cast<int64_t>(packets[i].pts.GetBase() / 90),
                          {},
                          cea708.ShownAnchorVertical(),
                          cea708.ShownAnchorPoint(),
                          cea708.ShownAnchorHorizontal()};
            for (auto const& row : cea708.Shown()) {
                screen.lines.emplace_back();
                for (char32_t const c : row)
                    screen.lines.back() += ToUtf8(c);
            }
            shown708.Add(std::move(screen), documents.size() - 1);
        }
    }
    addWindow(Pcr(90'000ull * DOCUMENT_COUNT * DOCUMENT_SPAN), "942c 942c"); // the last caption ends

    TempDir const dir;
    auto const sccPath = dir.Write("cc.scc", AsBytes(scc));
    Screens shown608;
    for (auto const& line : Split(CommandOutput("ffmpeg -v error -i " + sccPath +
                                                " -f srt - | sed -E 's/<[^>]*>|\\{\\\\[^}]*\\}|\\r//g'"))) {
        int hours, minutes, seconds, milliseconds;
        if (std::sscanf(line.c_str(), "%d:%d:%d,%d -->", &hours, &minutes, &seconds, &milliseconds) == 4)
            shown608.screens.push_back({((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds, {}});
        else if (!line.empty() && !shown608.screens.empty() && line.find_first_not_of("0123456789") != line.npos)
            shown608.screens.back().lines.push_back(line);
    }
    auto const topRows = FfmpegTopRows(sccPath);
    ASSERT_EQ(topRows.size(), shown608.screens.size());
    for (size_t i = 0; i < topRows.size(); ++i)
        shown608.screens[i].top = topRows[i];
    auto const compare = [&documents](char const* reader, Screens const& shown, Screens const& expected) {
        for (size_t i = 0; i < std::max(shown.screens.size(), expected.screens.size()); ++i) {
            ASSERT_LT(i, shown.screens.size()) << reader << ": " << documents.at(expected.documents.at(i));
            ASSERT_LT(i, expected.screens.size()) << reader << ": " << shown.screens.at(i);
            ASSERT_EQ(shown.screens[i], expected.screens[i]) << reader << ", screen " << i << ", document:\n"
                                                             << documents.at(expected.documents[i]);
        }
    };
    ASSERT_GT(expected608.screens.size(), static_cast<size_t>(DOCUMENT_COUNT));
    compare("CEA-608 through ffmpeg", shown608, expected608);
    compare("CEA-708", shown708, expected708);
}

TEST_F(TimedText, SetsTheRowsOfARegionAtItsTopMiddleOrBottomAsItsDisplayAlignmentSays)
{
    // A region as EBU-TT-D writes it, over most of the screen, with its alignment on itself or in a style. TTML 1
    // applies the alignment to regions only: a paragraph's own changes nothing.
    auto const document = [](std::string const& regionAttributes, std::string const& paragraphAttributes) {
        return R"(<tt xmlns="http://www.w3.org/ns/ttml" xmlns:tts="http://www.w3.org/ns/ttml#styling"><head>
            <styling><style xml:id="bottom" tts:displayAlign="after"/></styling>
            <layout><region xml:id="area" tts:origin="12% 10%" tts:extent="76% 80%")" +
               regionAttributes + R"(/></layout></head>
            <body><div><p begin="1s" end="3s" region="area")" +
               paragraphAttributes + R"(>upper<br/>lower</p></div></body></tt>)";
    };
    struct Case {
        std::string regionAttributes, paragraphAttributes;
        int row;                         ///< CEA-608, of the upper line
        int anchorVertical, anchorPoint; ///< CEA-708
    };
    // 14 / 15 of the region's top, middle and bottom, at 10%, 50% and 90% of the screen, less the line above it. In
    // CEA-708 the window's left edge stands at the region's: its upper left corner (anchor point 0) at the region's
    // top, the middle of that edge (3) at its middle, its lower left corner (6) at its bottom.
    Case const cases[] = {
        {"", "", 1, 10, 0},
        {R"( tts:displayAlign="before")", "", 1, 10, 0},
        {R"( tts:displayAlign="center")", "", 6, 50, 3},
        {R"( tts:displayAlign="after")", "", 11, 90, 6},
        {R"( style="bottom")", "", 11, 90, 6},
        {"", R"( tts:displayAlign="after")", 1, 10, 0},
        {R"( tts:displayAlign="center")", R"( style="bottom")", 6, 50, 3},
    };
    unsigned program = 0;
    for (auto const& [regionAttributes, paragraphAttributes, row, anchorVertical, anchorPoint] : cases) {
        auto const name = regionAttributes + " |" + paragraphAttributes;
        Convert(document(regionAttributes, paragraphAttributes), ++program);
        Cea708Decoder cea708;
        std::string scc = "Scenarist_SCC V1.0\n\n00:00:01:00\t";
        for (auto const& packet : packets) {
            cea708.Put(packet);
            scc += ToHex(packet.data.Sub(3, 2)) + ' ';
        }
        scc += "\n\n00:00:03:00\t942c 942c\n\n";
        TempDir const dir;
        EXPECT_THAT(FfmpegTopRows(dir.Write("cc.scc", AsBytes(scc))), ElementsAre(row)) << name;
        EXPECT_EQ(cea708.Shown(), (std::vector<std::u32string>{U"upper", U"lower"}));
        EXPECT_EQ(cea708.ShownAnchorVertical(), anchorVertical) << name;
        EXPECT_EQ(cea708.ShownAnchorHorizontal(), 12) << name;
        EXPECT_EQ(cea708.ShownAnchorPoint(), anchorPoint) << name;
    }
}

/// What the captions of a document show, whatever their keys.
using ShownCaption = std::tuple<double, double, std::string, std::string, float, std::string>;

std::multiset<ShownCaption> ShownCaptions(SmpteTtParser::SmpteData_t const& data)
{
    std::multiset<ShownCaption> shown;
    for (auto const& [key, caption] : data.captions) {
        auto const style = data.styles.find(caption.style);
        EXPECT_NE(style, data.styles.end()) << key;
        if (style != data.styles.end())
            shown.emplace(caption.begin, caption.end, caption.region, style->second.fontFamily, style->second.fontSize,
                          caption.text);
    }
    return shown;
}

size_t CountMissing(std::multiset<ShownCaption> const& of, std::multiset<ShownCaption> const& in)
{
    std::vector<ShownCaption> missing;
    std::ranges::set_difference(of, in, std::back_inserter(missing));
    return missing.size();
}

/// The document with the byte at `at` changed, lost, doubled by another or with a bit flipped.
std::string DamageByte(std::string document, size_t at, std::mt19937& random)
{
    switch (random() % 4) {
    case 0: document[at] = static_cast<char>(random()); break;
    case 1: document.erase(at, 1); break;
    case 2: document.insert(at, 1, "<>&/\"= x"[random() % 8]); break;
    default: document[at] = static_cast<char>(document[at] ^ (1 << random() % 8)); break;
    }
    return document;
}

TEST(SmpteTtParser, DamageCostsOnlyTheParagraphThatItStrikes)
{
    LogCapture log;
    for (uint32_t seed = 0; seed < 400; ++seed) {
        std::mt19937 random(seed);
        int const regionCount = 1 + static_cast<int>(seed % 3);
        auto const captions = RandomCaptions(regionCount, 2, random);
        auto const document = WriteDocument(captions, RandomAlignments(regionCount, random), random);
        std::vector<std::pair<size_t, size_t>> paragraphs; // from the start tag to after the end tag
        for (size_t start = 0; (start = document.find("<tt:p", start)) != document.npos;) {
            size_t const end = document.find("</tt:p>", start) + 7;
            paragraphs.emplace_back(start, end);
            start = end;
        }
        ASSERT_GE(paragraphs.size(), captions.size()); // a caption's lines may stand in paragraphs of their own
        auto const clean = ShownCaptions(Parse(document, 1'000'000));
        ASSERT_EQ(clean.size(), paragraphs.size()) << document;

        // A document cut anywhere keeps the paragraphs that end before the cut.
        size_t const cut = random() % document.size();
        auto const kept = ShownCaptions(Parse(document.substr(0, cut), 1'000'000));
        auto const whole = std::ranges::count_if(paragraphs, [cut](auto const& range) { return range.second <= cut; });
        EXPECT_EQ(CountMissing(kept, clean), 0u) << "cut at " << cut << " of\n" << document;
        EXPECT_EQ(kept.size(), static_cast<size_t>(whole)) << "cut at " << cut << " of\n" << document;

        // A byte changed, lost, added or with a bit flipped inside a paragraph costs that paragraph at most.
        auto const [start, end] = paragraphs[random() % paragraphs.size()];
        size_t const at = start + random() % (end - start);
        auto const damaged = DamageByte(document, at, random);
        auto const shown = ShownCaptions(Parse(damaged, 1'000'000));
        EXPECT_LE(CountMissing(clean, shown), 1u) << "damage at " << at << ":\n" << damaged;
        EXPECT_LE(CountMissing(shown, clean), 1u) << "damage at " << at << ":\n" << damaged;

        // Struck in a tag of the body, a division or a section that specifies nothing, it costs nothing.
        std::vector<std::pair<size_t, size_t>> plainTags;
        for (std::string const tag :
             {"<tt:head>", "</tt:head>", "<tt:styling>", "</tt:styling>", "<tt:layout>", "</tt:layout>", "</tt:region>",
              "<tt:body>", "</tt:body>", "<tt:div>", "<tt:div xml:lang=\"en\">", "</tt:tt>"}) {
            for (size_t found = 0; (found = document.find(tag, found)) != document.npos; found += tag.size())
                plainTags.emplace_back(found, found + tag.size());
        }
        auto const [tagStart, tagEnd] = plainTags[random() % plainTags.size()];
        size_t const tagAt = tagStart + random() % (tagEnd - tagStart);
        auto const struckTag = DamageByte(document, tagAt, random);
        EXPECT_EQ(ShownCaptions(Parse(struckTag, 1'000'000)), clean) << "damage at " << tagAt << ":\n" << struckTag;
    }
}

/// `text` with each character that `glyphs` names replaced by the glyph that it gives.
std::string Substitute(std::string const& text, std::map<std::string, std::string> const& glyphs)
{
    std::string result;
    for (auto const& character : Characters(text))
        result += glyphs.contains(character) ? glyphs.at(character) : character;
    return result;
}

TEST_F(TimedText, FfmpegReadsEveryCea608CharacterBackFromScc)
{
    // The characters as 47 CFR 79.102 draws them.
    Texts const rows = {
        "a*b_c~d {x} café", "Ñandú ¿Qué? ¡Sí! ÷ ■", "® ° ½ ™ ¢ £ ♪ à è â ê î ô û",
        "ÁÉÓÚÜü‘’—©℠•“”«»", "ÀÂÇÈÊËëÎÏïÔÙùÛ",       "ÃãÍÌìÒòÕõ{}\\^_|~",
        "ÄäÖößÅåØø¥¤¦┌┐└┘", "ç ñ í ó ú é á",        "ÉÉ x’s",
    };
    // ffmpeg's caption decoder draws five of the codes with glyphs of its own.
    std::map<std::string, std::string> const ffmpegGlyphs = {
        {"‘", "´"}, {"’", "‘"}, {"—", "-"}, {"•", "·"}, {"■", "█"},
    };
    Texts documents, shown;
    for (auto const& row : rows) {
        documents.push_back(Document(Paragraph(row)));
        shown.push_back(Substitute(row, ffmpegGlyphs));
    }
    EXPECT_EQ(DecodeSccWithFfmpeg(documents), shown);

    // A repeated code waits a pair, or a decoder would take it for the redundant copy.
    Convert(Document(Paragraph("♪♪")));
    EXPECT_THAT(Cea608(), HasSubstr("1370 9137 9137 8080 9137 9137 942c"));
    Convert(Document(Paragraph("`€")));
    EXPECT_THAT(Cea608(), HasSubstr("1370 bfbf 942c"));
}

TEST_F(TimedText, ZvbiNamesTheCharacterOfEachCea608Code)
{
    void* const zvbi = dlopen("libzvbi.so.0", RTLD_NOW);
    if (!zvbi)
        GTEST_SKIP() << "libzvbi is not installed";
    // unsigned int vbi_caption_unicode(unsigned int c, vbi_bool to_upper)
    auto const unicode = reinterpret_cast<unsigned (*)(unsigned, int)>(dlsym(zvbi, "vbi_caption_unicode"));
    ASSERT_NE(unicode, nullptr);
    // zvbi draws the closing single quote as an apostrophe, and the em dash and the broken bar as box-drawing lines.
    std::map<std::string, std::string> const zvbiGlyphs = {{"’", "'"}, {"—", "─"}, {"¦", "│"}};
    std::string const characters = "a*b_c~d{x}é'Ñ¿¡?÷■®°½™¢£♪àèâêîôûÁÉÓÚÜü‘’—©℠•“”«»ÀÂÇÈÊËëÎÏïÔÙùÛÃãÍÌìÒòÕõ\\^|"
                                   "ÄäÖößÅåØø¥¤¦┌┐└┘çñíóúá─│";
    for (auto const& character : Characters(characters)) {
        Convert(Document(Paragraph(character)));
        // Between the preamble address code and the end: one basic pair, or the fallback and the code twice.
        auto const pairs = Split(Cea608(), ' ');
        auto const text = std::ranges::find(pairs, "1370") + 2;
        auto const end = std::find(std::min(text, pairs.end()), pairs.end(), "942c");
        ASSERT_LT(text, end) << character;
        std::string const& last = end[-1];
        unsigned const first = std::stoul(last.substr(0, 2), nullptr, 16) & 0x7F;
        unsigned const second = std::stoul(last.substr(2, 2), nullptr, 16) & 0x7F;
        unsigned const code = first >= 0x11 && first <= 0x13 ? first << 8 | second : first;
        EXPECT_EQ(ToUtf8(unicode(code, 0)), Substitute(character, zvbiGlyphs)) << character << " as " << last;
    }
    dlclose(zvbi);
}

TEST_F(TimedText, FfmpegReadsABroadcastsCaptionsBack)
{
    VYR_REQUIRE_CAPTURE("atsc3-route");
    Texts documents;
    for (std::string const number : {"796069160", "796069161"}) {
        auto const segment = ReadText(CapturePath("atsc3-route/d4_4-" + number + ".m4s"));
        documents.push_back(segment.substr(segment.find("<tt")));
    }
    // The second segment repeats the first.
    EXPECT_THAT(DecodeWithFfmpeg(documents),
                ElementsAre("SO BACK DOWN TEMPERATURES, AFTER", "THE BREAK HOW RAPID 21 SAVAGE", "USES WHAT HE"));

    Convert(documents[0]);
    uint64_t const milliseconds = ((442702ull * 60 + 54) * 60 + 18) * 1000 + 320;
    EXPECT_EQ(packets.at(0).pts.GetBase(), milliseconds * 90 % Pcr::BASE_RANGE);
}

TEST_F(TimedText, SendsAWindowAsCommandsAndPopOnCodes)
{
    Convert(Document(Paragraph("Hi", "00:00:02.3")));
    Texts dtvcc;
    for (auto const& packet : Dtvcc())
        dtvcc.push_back(ToHex(packet.bytes));
    EXPECT_THAT(dtvcc,
                ElementsAre("062a8c109838da0a001f0080", "42220d03", "87239200002790010a912a000000", "c32348690300"));
    EXPECT_EQ(Cea608(), "9420 9420 94ae 94ae 1370 1370 c8e9 942c 942c 942f 942f ");
    EXPECT_THAT(ToHex(packets.back().data), testing::MatchesRegex("cafffc942f(fa0000){9}"));
    for (auto const& packet : packets)
        EXPECT_EQ(packet.pts.GetBase(), 207'000u);
}

TEST_F(TimedText, GroupsCaptionsIntoWindows)
{
    LogCapture log;
    std::string elevenLines, elevenCaptions;
    Texts elevenWindows;
    for (char letter = 'a'; letter <= 'k'; ++letter) {
        elevenLines += std::string(1, letter) + "<br/>";
        elevenCaptions += Paragraph({letter}, std::to_string(letter) + "s");
        elevenWindows.push_back(std::to_string(letter) + ':' + letter + '|');
    }
    std::pair<std::string, Texts> const cases[] = {
        {"", {}},
        // each caption at its own time, with what still runs in other regions
        {Paragraph("a") + Paragraph("b", "2s", "r2") + Paragraph("c", "3s"), {"1:a|", "2:a|b|", "3:c|b|"}},
        {Paragraph("a", "1s", "r2") + Paragraph("b", "2s"), {"1:a|", "2:b|a|"}},
        {Paragraph("delta charlie", "3.5s", "r1", "8s") + Paragraph("juliet", "8.5s", "r2"),
         {"3:delta charlie|", "8:juliet|"}},
        {Paragraph("a", "1s") + Paragraph("c", "1s") + Paragraph("b", "1s", "r2"), {"1:a|c|b|"}},
        // in time order, whatever the order of the document
        {Paragraph("late", "5s") + Paragraph("early", "2s"), {"2:early|", "5:late|"}},
        // a caption that repeats and extends another shows at its own time
        {Paragraph("Hello") + Paragraph("Hello world", "2s"), {"1:Hello|", "2:Hello world|"}},
        {Paragraph("oscar<br/>hotel fox", "14.1s", "r1", "18s") + Paragraph("oscar 4", "18.9s"),
         {"14:oscar|hotel fox|", "18:oscar 4|"}},
        {Paragraph("a<br /><br />b<br />"), {"1:a||b|"}},
        {Paragraph("One<br></br>") + Paragraph("One<br></br>Two", "2s"), {"1:One|", "2:One|Two|"}},
        {Paragraph("On") + Paragraph("One<br/>Two", "2s"), {"1:On|", "2:One|Two|"}},
        {Paragraph("a<br/>b") + Paragraph("b<br/>c", "2s"), {"1:a|b|", "2:b|c|"}},
        // nothing new to show
        {Paragraph("same") + Paragraph("same", "2s"), {"1:same|"}},
        {Paragraph("a<br/>b") + Paragraph("c<br/>d", "2s", "nowhere"), {"1:a|b|"}},
        {Paragraph(elevenLines), {"1:a|b|c|d|e|f|g|h|i|j|k|"}},
        {elevenCaptions, elevenWindows},
    };
    unsigned program = 0;
    for (auto const& [paragraphs, windows] : cases) {
        Convert(Document(paragraphs), ++program);
        EXPECT_EQ(Windows(), windows) << paragraphs;
    }
    EXPECT_THAT(log.Lines(), ElementsAre("CreateWindowArray Style or layout not found!"));
}

TEST_F(TimedText, ReadsDocumentsAsOtherMakersWriteThem)
{
    LogCapture log;
    auto const document = [](std::string const& regionAttributes, std::string const& bodyAttributes,
                             std::string const& body) {
        return R"(<tt xmlns="http://www.w3.org/ns/ttml" xmlns:tts="http://www.w3.org/ns/ttml#styling"><head>
            <styling><style xml:id="s1" tts:fontSize="30px"/><style xml:id="s2" style="s1"/></styling>
            <layout><region xml:id="r1" tts:origin="10% 80%")" +
               regionAttributes + "/></layout></head><body" + bodyAttributes + '>' + body + "</body></tt>";
    };
    auto const twoParagraphs = [](std::string const& divAttributes) {
        return "<div" + divAttributes + R"(><p begin="1s" end="2s" region="r1">one</p>
            <p begin="3s" end="4s" region="r1">two</p></div>)";
    };
    struct Case {
        std::string document;
        Texts windows;
    };
    Case const cases[] = {
        // paragraphs that begin together in one region show in the order they are written, whatever their ids
        {document("", "", R"(<div><p xml:id="z1" begin="1s" region="r1">first</p>
            <p xml:id="a1" begin="1s" region="r1">second</p></div>)"),
         {"1:first|second|"}},
        // a division with attributes holds paragraphs, each its own caption
        {document("", "", twoParagraphs(R"( xml:lang="en")")), {"1:one|", "3:two|"}},
        {document("", "", twoParagraphs(R"( style="s1")")), {"1:one|", "3:two|"}},
        {document("", "", R"(<div region="r1" begin="10s"><p begin="1s" end="2s">one</p><p begin="3s">two</p></div>)"),
         {"11:one|", "13:two|"}},
        // a style on the region, on the body, through another style, or none at all
        {document(R"( style="s1")", "", twoParagraphs("")), {"1:one|", "3:two|"}},
        {document(R"(><style tts:color="red"/></region><region xml:id="unused")", R"( style="s1")", twoParagraphs("")),
         {"1:one|", "3:two|"}},
        {document("", R"( region="r1")", R"(<div><p style="s2" dur="1s">one</p></div>)"), {"0:one|"}},
        // without regions, the captions show in one that covers the screen
        {R"(<tt><body><div><p begin="2s" end="3s">whole screen</p></div></body></tt>)", {"2:whole screen|"}},
        // white space as XML and TTML have it, and references of every kind
        {document("", "", R"(<div><p begin="1s" region="r1">
              Two
              words, an   indented
              line<br/>
              next  </p></div>)"),
         {"1:Two words, an indented line|next|"}},
        {document("", R"( xml:space="preserve")", R"(<div><p begin="1s" region="r1">a  b
c <span xml:space="default">d
  e</span></p></div>)"),
         {"1:a  b|c d e|"}},
        {document(
             "", "",
             R"(<div><p begin="1s" region="r1">&#9834; it&#x27;s &lt;&amp;&gt; &quot;&apos; &#0; &no; &#x;</p></div>)"),
         {"1:\x7F it's <&> \"' &#0; &no; &#x;|"}},
        {document("", "", R"(<div><p begin="1s" region="r1"><![CDATA[a <b> &amp;]]><!-- not shown --></p></div>)"),
         {"1:a <b> &amp;|"}},
        // line ends of CR LF, attributes in single quotes
        {document("", "",
                  "<div><p begin='1s' region='r1'>Two\r\nwords</p><p begin='2s' region='r1' "
                  "xml:space='preserve'>one\r\ntwo\rthree</p></div>"),
         {"1:Two words|", "2:one|two|three|"}},
    };
    unsigned program = 0;
    for (auto const& [text, windows] : cases) {
        Convert(text, ++program);
        EXPECT_EQ(Windows(), windows) << text;
    }
    EXPECT_EQ(log.Count("Style or layout not found!"), 0u);
}

TEST_F(TimedText, RemembersEachProgramsLastWindow)
{
    auto const windowCommand = [this] { return ToHex(Dtvcc().at(0).bytes).substr(4, 6); };
    Convert(Document(Paragraph("one<br/>tw")));
    Convert(Document(Paragraph("one<br/>two<br/>three")));
    EXPECT_THAT(Windows(), ElementsAre("1:one|two|three|"));
    EXPECT_EQ(windowCommand(), "8c019c");
    // A document that repeats what is on screen sends nothing.
    Convert(Document(Paragraph("one<br/>two<br/>three", "2s")));
    EXPECT_THAT(packets, IsEmpty());
    Convert(Document(Paragraph("three<br/>four")));
    EXPECT_THAT(Windows(), ElementsAre("1:three|four|"));

    Convert(Document(Paragraph("three<br/>four")), 2);
    EXPECT_THAT(Windows(), ElementsAre("1:three|four|"));
    EXPECT_EQ(windowCommand(), "8c1098");
}

TEST_F(TimedText, NoCharacterBecomesACommand)
{
    Convert(Document(Paragraph("é’♪\x14\x7F\xC2\x98\xC0\x8C"
                               "a\xF0\x9F")));
    EXPECT_THAT(Windows(), ElementsAre("1:\xE9\x10\x32\x7F?a?|"));
    EXPECT_THAT(Cea608(), HasSubstr("1370 dca7 9229 9229 9137 9137 bf61 bf80 942c"));
}

/// One piece of caption text: as written in the document, and as CEA-708 shows it.
struct Token {
    std::string written;
    std::u32string shown;
};

/// Every class of character that a caption may hold, with what a CEA-708 decoder shows for it.
std::vector<std::vector<Token>> CharacterClasses()
{
    std::vector<Token> ascii, latin1, g2, others, controls, malformed;
    for (char32_t c = 0x21; c < 0x7F; ++c) {
        std::string written = ToUtf8(c);
        if (c == '<')
            written = "&lt;";
        else if (c == '&')
            written = "&amp;";
        ascii.push_back({written, {c}});
    }
    for (char32_t c = 0xA0; c <= 0xFF; ++c)
        latin1.push_back({ToUtf8(c), {c}});
    for (unsigned code = 0x22; code < 0x80; ++code) {
        if (char32_t const c = Cea708Decoder::CharacterOf(code, true))
            g2.push_back({ToUtf8(c), {c}});
    }
    g2.push_back({"♪", U"♪"});
    g2.push_back({"■", U"█"});
    for (char32_t const c : {U'←', U'Ж', U'中', U'😀', U'\uFFFD', U'\u2028'})
        others.push_back({ToUtf8(c), U"?"});
    for (char const* c : {"\x01", "\x14", "\x1B", "\x7F", "\xC2\x85", "\xC2\x9F"})
        controls.push_back({c, U""});
    for (char const* c : {"\xC0\x8C", "\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        malformed.push_back({c, U"?"});
    return {ascii, latin1, g2, others, controls, malformed};
}

TEST_F(TimedText, EveryCharacterThatCea708HoldsComesOutInItsService)
{
    auto const classes = CharacterClasses();
    std::mt19937 random(708);
    for (int caption = 0; caption < 2000; ++caption) {
        std::string text;
        std::vector<std::u32string> rows;
        int const rowCount = 1 + static_cast<int>(random() % 3);
        for (int row = 0; row < rowCount; ++row) {
            if (row > 0)
                text += "<br/>";
            rows.emplace_back();
            int const length = 1 + static_cast<int>(random() % 200);
            // A space never starts or ends a row, nor follows another, where the document's white space is not the
            // text.
            for (int i = 0; i < length; ++i) {
                bool const space = i > 0 && i + 1 < length && !text.ends_with(' ') && random() % 6 == 0;
                auto const& kind = classes[random() % classes.size()];
                auto const& token = space ? Token{" ", U" "} : kind[random() % kind.size()];
                text += token.written;
                rows.back() += token.shown;
            }
        }
        Convert(Document(Paragraph(text)), caption + 1);
        Cea708Decoder decoder;
        for (auto const& packet : packets)
            decoder.Put(packet);
        ASSERT_EQ(decoder.Shown(), rows) << "caption " << caption << ": " << text;
    }
}

TEST_F(TimedText, ALongRowTakesAsManyPacketsAsItNeeds)
{
    std::pair<std::string, std::vector<size_t>> const cases[] = {
        // the text packets of the row, in bytes: header, blocks with their headers, padding
        {std::string(121, 'a'), {128}},
        {std::string(122, 'b'), {128, 4}},
        {std::string(29, 'c') + "™" + std::string(200, 'd'), {128, 116}},
        // EXT1 stays with its code
        {std::string(30, 'e') + "™", {36}},
        {std::string(121, 'f') + "™", {126, 6}},
    };
    for (auto const& [row, textPackets] : cases) {
        Convert(Document(Paragraph(row)));
        std::vector<size_t> sizes;
        for (auto const& packet : Dtvcc()) {
            EXPECT_EQ(packet.bytes[0] & 0x3F, packet.bytes.size() / 2 % 64);
            if (packet.bytes[2] != 0x8C && packet.bytes[2] != 0x0D && packet.bytes[2] != 0x92)
                sizes.push_back(packet.bytes.size());
        }
        EXPECT_EQ(sizes, textPackets) << row;
    }
}

TEST_F(TimedText, TheRowsOfAWindowAndOfADocumentAreBounded)
{
    LogCapture log;
    constexpr size_t FULL_WINDOWS = Converter::MAX_ROWS_PER_DOCUMENT / Converter::MAX_ROWS_PER_WINDOW;
    std::string paragraphs;
    for (size_t window = 0; window <= FULL_WINDOWS; ++window) {
        std::string text;
        for (size_t row = 0; row <= Converter::MAX_ROWS_PER_WINDOW; ++row)
            text += std::to_string(window) + "<br/>";
        paragraphs += Paragraph(text, std::to_string(window + 1) + "s");
    }
    Convert(Document(paragraphs));
    auto const windows = Windows();
    ASSERT_EQ(windows.size(), FULL_WINDOWS);
    EXPECT_EQ(std::ranges::count(windows.back(), '|'), Converter::MAX_ROWS_PER_WINDOW);

    Convert(Document(Paragraph("fine")));
    EXPECT_THAT(Windows(), ElementsAre("1:fine|"));
}

TEST_F(TimedText, WithoutATimescaleThePacketsHaveNoTime)
{
    LogCapture log;
    Convert(Document(Paragraph("Hi", "5t")), 1, 0);
    EXPECT_FALSE(packets.at(0).pts.IsValid());
    EXPECT_EQ(log.Count("timescale should not be zero."), 1u);
}

TEST_F(TimedText, SurvivesEveryDamagedByte)
{
    LogCapture log;
    auto const document = Document(Paragraph("<span>a</span>&lt;<br/>b", "0:0:1.5") + Paragraph("c", "2t", "r2"));
    for (size_t i = 0; i < document.size(); ++i) {
        Convert(document.substr(0, i));
        Convert(std::string(document).erase(i, 1));
        Convert(std::string(document).insert(i, 200, '9'));
    }
    Convert(Document(Paragraph("fine")));
    EXPECT_THAT(Windows(), ElementsAre("1:fine|"));
}

TEST(Cea708Commands, StayWithinTheirFields)
{
    LogCapture log;
    EXPECT_EQ(ToHex(Converter::DefineWindow({150, 120}, 4, 0)), "9c38e363001f00");
    EXPECT_EQ(ToHex(Converter::DefineWindow({-1, std::numeric_limits<float>::quiet_NaN()}, 0, 256)), "983880000b1f00");
    Bytes out(3);
    EXPECT_EQ(Converter::BuildBlockHeader(out.data(), 40), 0);
    EXPECT_EQ(Converter::ClearWindow(out.data(), 8), 0);
    EXPECT_EQ(Converter::BuildBlockHeader(out.data(), 7), 2);
    EXPECT_EQ(ToHex(out), "e00700");
    Converter::SetPenLocation(out.data(), 20);
    EXPECT_EQ(ToHex(out), "920e00");
    EXPECT_EQ(ToHex(Converter::BuildC0Block(7, 0x0D)), "e2070d03");
    EXPECT_THAT(Converter::BuildC0Block(40, 0x0D), IsEmpty());
}

TEST(CaptionComparisons, TellWhetherACaptionRepeatsOrExtendsARow)
{
    auto const caption = [](std::string text, std::string region = "r1", double begin = 7) {
        return Converter::Caption_t{begin, begin + 1, std::move(region), "s2", "red", std::move(text)};
    };
    // Each row begins at its position in the window, from 1.
    auto const window = [&](std::initializer_list<std::pair<char const*, char const*>> rows) {
        CaptionWindow result;
        for (auto const& [key, text] : rows)
            result[key].caption = caption(text, key, static_cast<double>(result.size() + 1));
        return result;
    };

    auto const shown = window({{"r1", "Hello"}, {"r2", "He"}});
    EXPECT_TRUE(Converter::IsSameWindow(shown, window({{"r1", "Hello"}, {"r3", "other"}})));
    EXPECT_TRUE(Converter::IsSameWindow({}, shown));
    EXPECT_FALSE(Converter::IsSameWindow(shown, window({{"r2", "Hey"}})));

    // The first row, in key order, that the caption continues takes its text and end, and its region and style.
    auto extended = shown;
    EXPECT_TRUE(Converter::IsTextDuplicateInWindow(caption("Hello world", "r2"), extended));
    EXPECT_THAT(extended.at("r1").caption, testing::FieldsAre(1, 8, "r2", "s2", "red", "Hello world", 0u));
    EXPECT_EQ(extended.at("r2").caption.text, "He");
    EXPECT_FALSE(Converter::IsTextDuplicateInWindow(caption("Bye"), extended));

    double begin = 0;
    EXPECT_TRUE(Converter::IsLineBreakTextDuplicateInWindow(caption("Hello you<br/>there"), shown, 0, begin));
    EXPECT_EQ(begin, 1);
    EXPECT_TRUE(Converter::IsLineBreakTextDuplicateInWindow(caption("Hey<br />there"), shown, 2, begin));
    EXPECT_EQ(begin, 2);
    EXPECT_FALSE(Converter::IsLineBreakTextDuplicateInWindow(caption("Hey<br/>there"), shown, 1, begin));
    EXPECT_FALSE(Converter::IsLineBreakTextDuplicateInWindow(caption("Bye<br/>Hello"), shown, 0, begin));

    std::tuple<char const*, char const*, size_t, bool> const continued[] = {
        {"Hello<br/>", "Hello<br/>", 0, true},
        {"Hello world", "Hello<br/>", 0, true},
        {"Hel", "Hello<br/>", 0, false},
        {"Hi", "Hello", 0, false},
        {"anything", "", 0, false},
        {"One<br />Two", "One<br />", 2, true},
    };
    for (auto const& [text, pending, lineBreak, expected] : continued)
        EXPECT_EQ(Converter::IsTextDuplicate(caption(text), pending, lineBreak), expected) << text << " / " << pending;

    EXPECT_FALSE(Converter::IsNewWindowRegion(caption("x", "a"), {}));
    EXPECT_TRUE(Converter::IsNewWindowRegion(caption("x", "r2"), shown));
    EXPECT_TRUE(Converter::IsNewWindowRegion(caption("x", "a"), shown));
    EXPECT_FALSE(Converter::IsNewWindowRegion(caption("x", "r3"), shown));
}

TEST(SmpteTtToNtscGenerator, KeepsTheRowsOnTheScreen)
{
    std::tuple<float, int, unsigned> const cases[] = {{0, 2, 0},    {50, 2, 7},     {100, 2, 13},
                                                      {-10, 3, 12}, {1e38f, 1, 14}, {50, 16, 0}};
    for (auto const& [originY, rowCount, first] : cases) {
        CaptionWindow window;
        for (int row = 0; row < rowCount; ++row)
            window[std::to_string(row)].layout.originY = originY;
        EXPECT_EQ(SmpteTtToNtscGenerator::GetFirstRowIndex(window), first) << originY;
    }
    LogCapture log;
    EXPECT_THAT(SmpteTtToNtscGenerator::BuildPac(14, 9), testing::FieldsAre(0x94, 0xF4));
    EXPECT_THAT(SmpteTtToNtscGenerator::BuildPac(15, 0), testing::FieldsAre(0x91, 0xD0));
    EXPECT_EQ(log.Count("Row index 15 out of range."), 2u);
}

} // namespace
} // namespace Vyr::Test
