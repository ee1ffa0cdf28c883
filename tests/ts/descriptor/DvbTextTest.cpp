/*
 * Checks CodecToUTF8, which turns broadcast text with an optional leading table selector into
 * UTF-8, against independent converters. Test texts go as hex to a Python process or through
 * iconv, and what comes back is compared with the result for the same bytes behind a selector.
 * Control codes, line breaks, unknown selectors and early ends are compared with literal texts
 * instead. Much of the input is damaged on purpose, so these tests hold a LogCapture.
 */
#include "support/Bytes.h"
#include "support/LogCapture.h"
#include "support/Process.h"

#include <vyr/ts/descriptor/DvbText.h>

#include <gtest/gtest.h>

#include <iconv.h>

namespace Vyr::Test {
namespace {

// The witnesses: Python's codecs and Unicode data, and glibc's ISO 6937.

/// What Python makes of each of the texts: `code` is run with `x` bound to the argument, and gives bytes.
std::vector<std::string> Python(std::string const& code, std::vector<std::string> const& arguments)
{
    // Arguments and results travel as hex, so neither the shell nor line breaks inside a text can
    // disturb them. An argument is split at its colons into x[0], x[1] and so on.
    std::string command = "python3 -c " + Quote("import sys, unicodedata\n"
                                                "for a in sys.argv[1:]:\n"
                                                "    x = a.split(':')\n"
                                                "    print((" +
                                                code + ").hex())");
    for (auto const& argument : arguments)
        command += ' ' + Quote(argument);
    std::vector<std::string> results;
    std::istringstream lines(CommandOutput(command));
    // An empty result still prints an empty line, so results keep the positions of their
    // arguments. Callers assert the count before they index, because a failed command gives fewer
    // lines.
    for (std::string line; std::getline(lines, line);)
        results.push_back(ToText(FromHex(line)));
    return results;
}

std::string Utf8Hex(std::string const& text)
{
    return ToHex(ByteView(reinterpret_cast<uint8_t const*>(text.data()), text.size()));
}

/// Empty when glibc has no such character.
std::string Glibc6937(Bytes const& bytes)
{
    iconv_t const converter = iconv_open("UTF-8", "ISO_6937");
    std::string text = ToText(bytes);
    std::string result(16, '\0');
    char* in = text.data();
    char* out = result.data();
    size_t inLeft = text.size();
    size_t outLeft = result.size();
    // iconv moves the pointers and lowers outLeft as it writes, so the length of the text is 16
    // less what is left. It returns size_t(-1) for bytes it cannot convert.
    bool const converted = iconv(converter, &in, &inLeft, &out, &outLeft) != size_t(-1);
    iconv_close(converter);
    return converted ? result.substr(0, result.size() - outLeft) : "";
}

std::string Converted(std::string const& hex)
{
    return CodecToUTF8(ToText(FromHex(hex)));
}

TEST(DvbText, EveryTableOfOneByteAgreesWithPython)
{
    // Each table from its selector, with every byte that is not a control code; those it lacks are lost.
    std::vector<std::pair<std::string, unsigned>> tables;
    // Selector 1 stands for ISO 8859-5 and selector 11 for 8859-15. Selector 8 is left out, since
    // it would fall on part 12, which does not exist.
    for (unsigned selector : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11})
        tables.emplace_back(ToHex(Bytes{uint8_t(selector)}), selector + 4);
    // The longer form names the part directly: 10 00 05 selects 8859-5, the same table as selector
    // 05.
    for (unsigned part = 1; part <= 15; ++part)
        if (part != 12)
            tables.emplace_back("1000" + ToHex(Bytes{uint8_t(part)}), part);

    Bytes characters;
    for (unsigned byte = 0x20; byte <= 0xFF; ++byte)
        if (byte < 0x7F || byte >= 0xA0)
            characters.push_back(uint8_t(byte));
    std::vector<std::string> arguments;
    for (auto const& [selector, part] : tables)
        arguments.push_back("iso8859_" + std::to_string(part) + ':' + ToHex(characters));
    // With 'ignore', Python drops the bytes that a table leaves undefined, and the converter has
    // to drop the same ones.
    auto const expected = Python("bytes.fromhex(x[1]).decode(x[0], 'ignore').encode()", arguments);
    ASSERT_EQ(expected.size(), tables.size());

    LogCapture log;
    for (size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(Converted(tables[i].first + ToHex(characters)), expected[i]) << arguments[i];
}

TEST(DvbText, TablesOfTwoBytesAndUtf8AgreeWithPython)
{
    struct Case_t {
        char const* selector;
        char const* codec;
        std::string text;
    };
    std::vector<Case_t> const cases = {
        {"11", "utf-16-be", "中央電視台 KBS 한국방송 Ґ"}, {"12", "euc_kr", "한국방송공사 KBS1 漢字"},
        {"13", "gb2312", "中央电视台 CCTV-1 综合"},       {"14", "big5", "中華電視公司 華視 CTS"},
        {"15", "utf-8", "日本放送協会 Ελληνικά Đặng 😀"},
    };
    std::vector<std::string> arguments;
    for (auto const& [selector, codec, text] : cases)
        arguments.push_back(std::string(codec) + ':' + Utf8Hex(text));
    // Python encodes the texts, so the input does not depend on the converter under test, and
    // decoding has to give back the literal.
    auto const encoded = Python("bytes.fromhex(x[1]).decode().encode(x[0])", arguments);
    ASSERT_EQ(encoded.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Converted(cases[i].selector + Utf8Hex(encoded[i])), cases[i].text) << cases[i].codec;

    // Bytes that are no character: Python, told to ignore them, loses what is lost here.
    std::vector<std::pair<char const*, std::string>> const damaged = {
        {"utf-16-be", "d800 0041 dc00 0042 00"},
        {"euc_kr", "c7d1 ff 41 b1 42 95 43 c7"},
        {"gb2312", "d6d0 a1 41 80 42 d6"},
        {"big5", "a4a4 ff 80 41 a4 42 a4"},
        {"utf-8", "e697a5 ff 41 e697 42 c0af 43 f49f9880 44 e6"},
    };
    arguments.clear();
    for (auto const& [codec, hex] : damaged)
        arguments.push_back(std::string(codec) + ':' + ToHex(FromHex(hex)));
    // In the utf-16-be entry the lone surrogates d800 and dc00 and the odd last byte are lost,
    // which leaves AB. In the others, a broken lead byte must not take the letter after it along.
    auto const kept = Python("bytes.fromhex(x[1]).decode(x[0], 'ignore').encode()", arguments);
    ASSERT_EQ(kept.size(), damaged.size());
    LogCapture log;
    // The selector comes from cases, so both lists have to keep the same order of codecs.
    for (size_t i = 0; i < damaged.size(); ++i)
        EXPECT_EQ(Converted(cases[i].selector + damaged[i].second), kept[i]) << damaged[i].first;
    EXPECT_TRUE(log.Contains("iconv error "));
}

TEST(DvbText, TheDefaultTableIsThatOfFigureA1)
{
    LogCapture log;
    // ETSI EN 300 468 Figure A.1 is glibc's ISO 6937, but for these.
    std::map<uint8_t, std::string> const figureA1 = {{0xA4, "€"}, {0xD0, "―"}, {0xE2, "Đ"}, {0x7F, ""}};
    for (unsigned byte = 0x20; byte <= 0xFF; ++byte) {
        // Control codes are dealt with in another test, and the bytes from C1 to CF are marks that
        // need a following letter, tested below.
        if ((byte >= 0x80 && byte <= 0x9F) || (byte >= 0xC1 && byte <= 0xCF))
            continue;
        auto const exception = figureA1.find(uint8_t(byte));
        std::string const expected = exception != figureA1.end() ? exception->second : Glibc6937({uint8_t(byte)});
        // The A in front shows that a lost byte costs only itself: the result is then "A" and not
        // an empty text.
        EXPECT_EQ(Converted("41" + ToHex(Bytes{uint8_t(byte)})), "A" + expected) << std::hex << byte;
    }

    // A non-spacing mark before a letter: the letter that Unicode composes of the two, or the letter alone.
    std::map<uint8_t, char const*> const marks = {
        {0xC1, "0300"}, {0xC2, "0301"}, {0xC3, "0302"}, {0xC4, "0303"}, {0xC5, "0304"},
        {0xC6, "0306"}, {0xC7, "0307"}, {0xC8, "0308"}, {0xCA, "030a"}, {0xCB, "0327"},
        {0xCD, "030b"}, {0xCE, "0328"}, {0xCF, "030c"}, {0xC9, ""},     {0xCC, ""},
    };
    std::vector<std::string> arguments;
    std::vector<Bytes> pairs;
    for (auto const& [mark, combining] : marks) {
        for (char letter : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
            // For example "e:0301" asks for é. The marks C9 and CC have no combining character and
            // send an empty second part.
            arguments.push_back(std::string(1, letter) + ':' + combining);
            pairs.push_back({mark, uint8_t(letter)});
        }
    }
    // NFC joins e and U+0301 into one character, which is kept. For b and U+0301 there is no
    // joined form, the length stays 2, and the letter alone is expected.
    auto const composed = Python("(lambda c: c if len(c) == 1 else x[0])(unicodedata.normalize('NFC', x[0] + "
                                 "(chr(int(x[1], 16)) if x[1] else ''))).encode()",
                                 arguments);
    ASSERT_EQ(composed.size(), pairs.size());
    size_t lettersOfGlibc = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(Converted(ToHex(pairs[i])), composed[i]) << ToHex(pairs[i]);
        // A second opinion on Python's answer wherever glibc knows the pair.
        if (std::string const letter = Glibc6937(pairs[i]); !letter.empty()) {
            EXPECT_EQ(composed[i], letter) << ToHex(pairs[i]);
            ++lettersOfGlibc;
        }
    }
    // Guards the comparison above, which would pass without checking anything if glibc converted
    // no pair at all.
    EXPECT_GT(lettersOfGlibc, 100u);

    // Before a space, the mark alone (ISO/IEC 6937); before anything else it is lost, and that is read anew.
    for (auto const& [mark, combining] : marks) {
        // The marks without a combining character are simply lost, so just the space remains.
        std::string const alone = combining[0] == 0 ? " "
                                  : mark == 0xC1    ? "`"
                                  : mark == 0xC3    ? "^"
                                  : mark == 0xC4    ? "~"
                                                    : Glibc6937({mark, ' '});
        EXPECT_EQ(Converted(ToHex(Bytes{mark, ' ', 'x'})), alone + "x") << std::hex << unsigned(mark);
        // For C2 the expected text is "xé1": the first mark is lost to the second, the second
        // joins the e, the third is lost before the 1, and the last has nothing after it.
        EXPECT_EQ(Converted(ToHex(Bytes{'x', mark, mark, 'e', mark, '1', mark})),
                  "x" + Converted(ToHex(Bytes{mark, 'e'})) + "1")
            << std::hex << unsigned(mark);
    }
}

TEST(DvbText, ControlCodesAndLostCharacters)
{
    LogCapture log;
    // One-byte tables take 8a as a line break and drop other codes from 80 to 9f. Two-byte tables
    // use e08a and e086 instead, so 0080 behind selector 11 stays a character, while selectors 12
    // and 15 know both forms. A zero character ends the text, and a selector that is unknown or
    // incomplete gives an empty one.
    std::pair<char const*, char const*> const cases[] = {
        {"", ""},
        {"4d36", "M6"},
        {"54 c265 6c c265 86 20 42 87 8a 4a 8b 9f", "Télé B\nJ"},
        {"41 a6 c0 42 d8 43 e5 ff", "ABC\u00AD"},
        {"05 41 86 42 8a 43 80", "AB\nC"},
        {"11 0041 e086 0042 e08a 0043 e09f 0080", "AB\nC\u0080"},
        {"12 c7d1 e08a c7d1 e086", "한\n한"},
        {"12 41 8a c7d1 86 42", "A\n한B"},
        {"15 41 c28a 42 ee828a 43 ee8286 c286 44", "A\nB\nCD"},
        {"11 0041 00", "A"},
        {"41 42 00 43 00", "AB"},
        {"05 41 42 00 43 00", "AB"},
        {"11 0041 0000 0042", "A"},
        {"15 41 00 42", "A"},
        {"1000", ""},
        {"10000c 41", ""},
        {"100101 41", ""},
        {"08 4141", ""},
        {"16 4141", ""},
        {"1f 4141", ""},
        {"00 4141", ""},
    };
    for (auto const& [hex, text] : cases)
        EXPECT_EQ(Converted(hex), text) << hex;
    EXPECT_TRUE(log.Contains("Character Table not found [0x10, 0x0, 0xc]"));
    EXPECT_TRUE(log.Contains("default Character Table not found [0x16]"));
    // The text with a6, c0, d8 and e5 loses four bytes and still adds a single message.
    EXPECT_EQ(log.Count("iconv error "), 2u) << "once for each text that loses a character";
}

} // namespace
} // namespace Vyr::Test
