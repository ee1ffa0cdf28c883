/*
 * Reads and writes the headers in front of JPEG 2000 code streams and finds the code streams
 * behind them. A unit starts with either an elsm box made of tagged sub-boxes or an Intopix header
 * of fixed size. GetCodeStreams relies on the header length and sizes that ParseElsmBox has
 * stored, whereas ScanForCodeStreams searches the bytes of an Intopix unit. ParseCodeStream reads
 * the start of one code stream. The parsers ask reader.Ok() once at the end instead of testing
 * each read.
 */
#include <vyr/es/jpeg2000/Jpeg2000Au.h>

#include "es/core/ParseFailure.h"

#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <algorithm>
#include <string_view>

namespace Vyr {
namespace {

using namespace std::string_view_literals;

constexpr uint16_t SOC = 0xFF4F;
constexpr uint16_t SIZ = 0xFF51;

/// A COM marker, its length of 14 and "MM".
constexpr auto INTOPIX_SIGNATURE = "\xFF\x64\x00\x0E\x4D\x4D"sv;
constexpr auto EOC = "\xFF\xD9"sv;

// Compares on a copy, so the reader moves on only when the tag matches.
bool TakeTag(FieldReader& reader, std::string_view tag)
{
    if (AsText(FieldReader(reader).Bytes(tag.size())) != tag)
        return false;
    reader.SkipBytes(tag.size());
    return true;
}

void ReadColourBox(FieldReader& reader, Jpeg2000Au::ElementaryStreamBox_t& box)
{
    unsigned const colour = reader.U8();
    box.colourSpecification = colour <= 8 ? colour : 255;
    // Some encoders leave out the reserved byte.
    bool const isReserved = reader.Peek(8) == 0x00 || (reader.Peek(8) == 0xFF && reader.Peek(16) != SOC);
    // A byte of 0xFF may be the reserved byte or the first half of SOC, and the byte after it
    // decides: FF 4F is left in place for the code stream. The AtEnd test keeps the skip within
    // the data.
    if (isReserved && !reader.AtEnd())
        reader.SkipBytes(1);
}

void ReadSubBox(FieldReader& reader, Jpeg2000Au::ElementaryStreamBox_t& box)
{
    // An unknown tag uses up its own four bytes and nothing more, so the loop in ParseElsmBox
    // still moves forward.
    auto const tag = AsText(reader.Bytes(4));
    if (tag == "frat") {
        box.frameRateDenominator = reader.U16();
        box.frameRateNumerator = reader.U16();
    } else if (tag == "brat") {
        box.maxBitrate = reader.U32();
        box.auf1 = reader.U32();
        // The second size may be missing. The copy shows whether tcod comes next, and the tag
        // itself stays unread for the next ReadSubBox call.
        FieldReader ahead = reader;
        box.auf2 = TakeTag(ahead, "tcod") ? 0 : reader.U32();
    } else if (tag == "fiel") {
        box.fieldBoxPresent = true;
        box.fieldCount = reader.U8();
        box.fieldOrder = reader.U8();
    } else if (tag == "tcod") {
        box.hours = reader.U8();
        box.minutes = reader.U8();
        box.seconds = reader.U8();
        box.frames = reader.U8();
    } else if (tag == "bcol") {
        ReadColourBox(reader, box);
    } else if (tag == "dmon") {
        box.masteringDisplayPresent = true;
        for (auto& coordinate : box.chromaticities)
            coordinate = reader.U16();
        box.minLuminance = reader.U32();
        box.maxLuminance = reader.U32();
    }
}

} // namespace

bool Jpeg2000Au::HasElsm() const
{
    return AsText(GetData()).starts_with("elsm");
}

bool Jpeg2000Au::HasIntopixHeader() const
{
    return AsText(GetData()).starts_with(INTOPIX_SIGNATURE);
}

bool Jpeg2000Au::ParseElsmBox(ElementaryStreamBox_t& box) const
{
    box = {};
    FieldReader reader(GetData());
    if (!TakeTag(reader, "elsm"))
        return false;
    // The sub-boxes carry neither a count nor lengths, so the SOC marker is what ends them. The
    // reader then stands at the start of the code stream, and its position becomes headerLength,
    // with the elsm tag included.
    while (reader.BytesLeft() >= 4 && reader.Peek(16) != SOC)
        ReadSubBox(reader, box);
    box.headerLength = reader.BytePosition();
    return reader.Ok();
}

size_t Jpeg2000Au::WriteElsmBox(ElementaryStreamBox_t const& box)
{
    FieldWriter writer;
    writer.Bytes(AsBytes("elsm"));
    writer.Bytes(AsBytes("frat"));
    writer.U16(box.frameRateDenominator);
    writer.U16(box.frameRateNumerator);
    writer.Bytes(AsBytes("brat"));
    writer.U32(box.maxBitrate);
    writer.U32(box.auf1);
    writer.U32(box.auf2);
    if (box.fieldBoxPresent) {
        writer.Bytes(AsBytes("fiel"));
        writer.U8(box.fieldCount);
        writer.U8(box.fieldOrder);
    }
    writer.Bytes(AsBytes("tcod"));
    for (uint8_t const value : {box.hours, box.minutes, box.seconds, box.frames})
        writer.U8(value);
    writer.Bytes(AsBytes("bcol"));
    writer.U8(box.colourSpecification);
    if (box.masteringDisplayPresent) {
        writer.Bytes(AsBytes("dmon"));
        for (uint16_t const coordinate : box.chromaticities)
            writer.U16(coordinate);
        writer.U32(box.minLuminance);
        writer.U32(box.maxLuminance);
    }

    // The box is built apart and replaces the first bytes of the unit; nothing is moved to make
    // way for it. The caller must have left room: 41 bytes without the optional boxes, 47 with
    // fiel. If the unit is too small, it stays unchanged and the result is 0.
    if (writer.GetSize() > GetSize())
        return 0;
    std::ranges::copy(writer.View(), GetData().begin());
    return writer.GetSize();
}

bool Jpeg2000Au::ParseIntopixHeader(IntopixHeader_t& header) const
{
    FieldReader reader(GetData());
    // The signature contains a zero byte, so its length has to come from the string view and not
    // from a search for a terminator.
    if (!TakeTag(reader, INTOPIX_SIGNATURE))
        return false;
    // These fields add 2 + 4 + 4 bytes to the six of the signature. The 16 bytes match the two of
    // the marker plus its length of 14.
    header.leadingValue = reader.U16();
    header.timestamp = reader.U32();
    header.trailingValue = reader.U32();
    return reader.Ok();
}

bool Jpeg2000Au::ParseCodeStream(ByteSlice const& data, CodeStream_t& codeStream)
{
    if (data.empty())
        return false;
    codeStream = {};
    FieldReader reader(data);
    if (unsigned const marker = reader.U16(); marker != SOC)
        return Refuse("J2K: SOC not found: %x", marker);
    if (unsigned const marker = reader.U16(); marker != SIZ)
        return Refuse("J2K: SIZ box not found: %x", marker);
    reader.Skip(16); // Lsiz
    codeStream.rsiz = reader.U16();
    codeStream.xsiz = reader.U32();
    codeStream.ysiz = reader.U32();
    codeStream.xosiz = reader.U32();
    codeStream.yosiz = reader.U32();
    reader.Skip(4 * 32); // XTsiz, YTsiz, XTOsiz, YTOsiz
    codeStream.csiz = reader.U16();
    // csiz keeps the coded number even when it is larger than the array; the components beyond the
    // array are not read.
    for (size_t i = 0; i < codeStream.csiz && i < codeStream.components.size(); ++i)
        codeStream.components[i] = {.ssiz = reader.U8(), .xrsiz = reader.U8(), .yrsiz = reader.U8()};
    return reader.Ok() && codeStream.xosiz <= codeStream.xsiz && codeStream.yosiz <= codeStream.ysiz;
}

std::vector<ByteSlice> Jpeg2000Au::GetCodeStreams(ElementaryStreamBox_t const& box) const
{
    std::vector<ByteSlice> codeStreams;
    // A parsed box is at least as long as its tag, so 0 means that there is no parsed box to go
    // by.
    if (box.headerLength == 0)
        return codeStreams;
    auto rest = GetCodeStreamData(box.headerLength);
    for (size_t const size : {box.auf1, box.auf2}) {
        // With auf1 = 1000 and auf2 = 900, the second code stream covers bytes 1000 to 1899 behind
        // the header. A size of 0, or one larger than what is left, yields no entry.
        if (size != 0 && size <= rest.size())
            codeStreams.push_back(rest.Sub(0, size));
        rest.Skip(size);
    }
    return codeStreams;
}

std::vector<ByteSlice> Jpeg2000Au::ScanForCodeStreams() const
{
    constexpr size_t MIN_SIZE = 100;
    // Also makes sure that the two bytes loaded behind the header exist.
    if (GetSize() < MIN_SIZE) {
        Qen::MyPrintf("J2K: invalid data size - can not search");
        return {};
    }
    auto const body = GetCodeStreamData(INTOPIX_HEADER_SIZE);
    if (LoadBe16(body.data()) != SOC) {
        Qen::MyPrintf("J2K: code stream does not start with SOC");
        return {};
    }

    auto const text = AsText(body);
    // The EOC bytes alone do not prove that a code stream ends. They count only if another Intopix
    // header follows at once, with SOC behind it; otherwise the search goes on one byte later. If
    // the first stream is 5000 bytes long, the second slice starts at 5000 plus the header size
    // and runs to the end.
    for (size_t eoc = text.find(EOC); eoc != text.npos; eoc = text.find(EOC, eoc + 1)) {
        size_t const end = eoc + EOC.size();
        auto const second = body.Sub(end + INTOPIX_HEADER_SIZE);
        if (text.substr(end).starts_with(INTOPIX_SIGNATURE) && FieldReader(second).U16() == SOC)
            return {body.Sub(0, end), second};
    }
    // Without a second header the whole body is taken as one code stream.
    return {body};
}

} // namespace Vyr
