#include <vyr/anc/timedtext/SmpteTtParser.h>

#include <qen/Log.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <optional>
#include <vector>

namespace Vyr {
namespace {

using std::string_view;
using Document = SmpteTtParser::SmpteData_t;

constexpr size_t NPOS = string_view::npos;
constexpr string_view DIGITS = "0123456789";
constexpr string_view WHITE_SPACE = " \t\n\v\f\r";

/// Applied in this order, each until it no longer occurs.
constexpr std::pair<string_view, string_view> ENTITIES[] = {
    {"&amp;", "&"}, {"&apos;", "'"}, {"&lt;", "<"},   {"&gt;", ">"}, {"&quot;", "\""}, {"&#38;", "&"}, {"&#39;", "'"},
    {"&#60;", "<"}, {"&#62;", ">"},  {"&#34;", "\""}, {"\r", ""},    {"\n", ""},       {"\t", ""},
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool Contains(string_view text, string_view part)
{
    return text.find(part) != NPOS;
}

/// Cuts the leading run of digits off the text, and returns it without its leading zeros.
string_view TakeDigits(string_view& text)
{
    auto const run = text.substr(0, text.find_first_not_of(DIGITS));
    text.remove_prefix(run.size());
    return run.substr(std::min(run.find_first_not_of('0'), run.size()));
}

// Elements and attributes

/// Finds the first element, tags included, and returns the position after it; NPOS when there is none.
size_t GetSubString(string_view startTag, string_view endTag, string_view source, string_view& element)
{
    size_t const start = source.find(startTag);
    size_t const end = source.find(endTag);
    if (start == NPOS || end == NPOS || end <= start + startTag.size())
        return NPOS;
    element = source.substr(start, end + endTag.size() - start);
    return end + endTag.size();
}

template <typename Visit>
void ForEachElement(string_view section, string_view startTag, string_view endTag, Visit const& visit)
{
    string_view element;
    for (size_t next; (next = GetSubString(startTag, endTag, section, element)) != NPOS; section.remove_prefix(next))
        visit(element);
}

/// Also finds the attributes of child elements, which is how a div gets the times of its paragraph.
string_view GetProperty(string_view element, string_view name)
{
    auto const opening = std::string(name) + "=\"";
    size_t const position = element.find(opening);
    if (position == NPOS)
        return {};
    element.remove_prefix(position + opening.size());
    size_t const size = element.find('"');
    return size != NPOS ? element.substr(0, std::min(size, SmpteTtParser::MAX_ATTRIBUTE_SIZE)) : string_view();
}

// Numbers and times

std::optional<double> ReadDecimal(string_view text)
{
    double value = 0;
    auto const result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return result.ec == std::errc() ? std::optional(value) : std::nullopt;
}

size_t GetDigitPos(string_view text)
{
    return text.find_first_of(DIGITS);
}

/// Where the number that starts at `position` ends; NPOS when nothing follows it.
size_t GetDigitEndPos(string_view text, size_t position)
{
    for (;; ++position) {
        position = text.find_first_not_of(DIGITS, position);
        if (position == NPOS || text[position] != '.' || position + 1 == text.size() || !IsDigit(text[position + 1]))
            return position;
    }
}

struct Quantity_t {
    double value = 0;
    /// What follows the number, from its unit on. Never empty.
    string_view rest;

    float ToFloat() const { return static_cast<float>(std::min<double>(value, FLT_MAX)); }
};

/// The first number of the text, without its sign. It must have a unit.
std::optional<Quantity_t> GetDigit(string_view text)
{
    size_t const start = GetDigitPos(text);
    if (start == NPOS)
        return std::nullopt;
    size_t const end = GetDigitEndPos(text, start);
    if (end == NPOS) {
        Qen::MyPrintf("%s %d error.", __func__, __LINE__);
        return std::nullopt;
    }
    auto const value = ReadDecimal(text.substr(start, end - start));
    return value ? std::optional(Quantity_t{*value, text.substr(end)}) : std::nullopt;
}

/// False when there is a first number but no second.
bool GetCoordinates(string_view text, float& x, float& y)
{
    auto const first = GetDigit(text);
    if (!first)
        return true;
    auto const second = GetDigit(first->rest.substr(1));
    if (!second)
        return false;
    x = first->ToFloat();
    y = second->ToFloat();
    return true;
}

std::optional<double> GetClockTime(string_view hours, string_view minutes, string_view seconds)
{
    double time = 0;
    for (auto const part : {hours, minutes, seconds}) {
        auto const value = part.find_first_not_of(".0123456789") == NPOS ? ReadDecimal(part) : std::nullopt;
        if (!value)
            return std::nullopt;
        time = time * 60 + *value;
    }
    return time;
}

double GetOffsetTime(Quantity_t const& offset, uint64_t timescale)
{
    if (offset.rest.starts_with("ms"))
        return offset.value / 1000;
    switch (offset.rest.front()) {
    case 'h': return offset.value * 3600;
    case 'm': return offset.value * 60;
    case 't': return timescale != 0 ? offset.value / static_cast<double>(timescale) : offset.value;
    default: return offset.value;
    }
}

/// A TTML time expression, in seconds.
std::optional<double> GetTime(string_view text, uint64_t timescale)
{
    size_t const first = text.find(':');
    size_t const last = text.rfind(':');
    if (first != last)
        return GetClockTime(text.substr(0, first), text.substr(first + 1, last - first - 1), text.substr(last + 1));
    if (first == NPOS && GetDigitPos(text) == 0) {
        if (auto const offset = GetDigit(text))
            return GetOffsetTime(*offset, timescale);
    }
    Qen::MyPrintf("%s %d Get time fail.", __func__, __LINE__);
    return std::nullopt;
}

// Caption text

void RemoveFrontSpace(std::string& text)
{
    text.erase(0, text.find_first_not_of(WHITE_SPACE));
}

void RemoveEndSpace(std::string& text)
{
    text.erase(text.find_last_not_of(WHITE_SPACE) + 1);
}

/// Removes the n-th start tag with the n-th end tag, for as long as the one comes before the other.
void RemoveAngleBracketBlocks(std::string& text, std::string const& tag)
{
    auto const opening = '<' + tag;
    auto const closing = "</" + tag + '>';
    std::vector<bool> isTag(text.size());
    for (size_t afterStart = 0, afterEnd = 0;;) {
        size_t const start = text.find(opening, afterStart);
        size_t const bracket = text.find('>', start);
        size_t const end = text.find(closing, afterEnd);
        if (end == NPOS || end <= bracket)
            break;
        afterStart = bracket + 1;
        afterEnd = end + closing.size();
        std::fill_n(isTag.begin() + static_cast<ptrdiff_t>(start), afterStart - start, true);
        std::fill_n(isTag.begin() + static_cast<ptrdiff_t>(end), closing.size(), true);
    }

    size_t size = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!isTag[i])
            text[size++] = text[i];
    }
    text.resize(size);
}

void ReplaceSymbol(std::string& text)
{
    for (auto const& [pattern, replacement] : ENTITIES) {
        if (!Contains(text, pattern))
            continue;
        // Matching on the output lets a replacement begin the next occurrence without a second pass.
        std::string result;
        for (char const c : text) {
            result += c;
            if (result.ends_with(pattern))
                result.replace(result.size() - pattern.size(), pattern.size(), replacement);
        }
        text = std::move(result);
    }
}

std::string GetContent(string_view element, bool isDiv)
{
    std::string text(element);
    if (isDiv)
        RemoveAngleBracketBlocks(text, "div");
    RemoveAngleBracketBlocks(text, "p");
    RemoveFrontSpace(text);
    RemoveAngleBracketBlocks(text, "span");
    RemoveEndSpace(text);
    return text;
}

// The three sections

void GetStyleProperties(string_view element, Document& document)
{
    std::string const id(GetProperty(element, "xml:id"));
    if (id.empty())
        return Qen::MyPrintf("%s Xml id error.", __func__);

    auto& style = document.styles[id];
    style.fontFamily = GetProperty(element, "tts:fontFamily");
    style.textAlign = GetProperty(element, "tts:textAlign");
    style.backgroundColor = GetProperty(element, "tts:backgroundColor");
    style.color = GetProperty(element, "tts:color");
    style.displayAlign = GetProperty(element, "tts:displayAlign");
    style.fontSize = GetDigit(GetProperty(element, "tts:fontSize")).value_or(Quantity_t{}).ToFloat();
}

void GetLayoutProperties(string_view element, Document& document)
{
    std::string const id(GetProperty(element, "xml:id"));
    if (id.empty())
        return Qen::MyPrintf("%s Xml id error.", __func__);

    SmpteTtParser::Layout_t layout;
    if (!GetCoordinates(GetProperty(element, "tts:origin"), layout.originX, layout.originY))
        return Qen::MyPrintf("%s Get origin attribute fail.", __func__);
    if (!GetCoordinates(GetProperty(element, "tts:extent"), layout.extentX, layout.extentY))
        return Qen::MyPrintf("%s Get extent attribute fail.", __func__);
    document.layouts[id] = layout;
}

void GetCaptionProperties(string_view element, bool isDiv, size_t& unnamedCount, Document& document)
{
    std::string id(GetProperty(element, "xml:id"));
    if (id.empty())
        id = "Pcount_" + std::to_string(unnamedCount++);

    auto const begin = GetTime(GetProperty(element, "begin"), document.timescale);
    auto const end = GetTime(GetProperty(element, "end"), document.timescale);
    if (!begin && !end)
        return Qen::MyPrintf("%s %d Parse fail.", __func__, __LINE__);
    auto text = GetContent(element, isDiv);
    if (text.empty())
        return Qen::MyPrintf("%s %d Get caption fail.", __func__, __LINE__);
    ReplaceSymbol(text);

    auto& caption = document.captions[id];
    caption.begin = begin.value_or(0);
    caption.end = end.value_or(0);
    caption.region = GetProperty(element, "region");
    caption.style = GetProperty(element, "style");
    caption.backgroundColor = GetProperty(element, "tts:backgroundColor");
    caption.text = std::move(text);
}

void ParseStyle(string_view text, Document& document)
{
    string_view styling;
    if (GetSubString("<styling>", "</styling>", text, styling) == NPOS)
        return Qen::MyPrintf("%s Get styling string error.", __func__);
    ForEachElement(styling, "<style", Contains(styling, "</style>") ? "</style>" : "/>",
                   [&](string_view element) { GetStyleProperties(element, document); });
}

void ParseLayout(string_view text, Document& document)
{
    string_view layout;
    if (GetSubString("<layout>", "</layout>", text, layout) == NPOS)
        return Qen::MyPrintf("%s Get layout string error.", __func__);
    ForEachElement(layout, "<region", Contains(layout, "</region>") ? "</region>" : "/>",
                   [&](string_view element) { GetLayoutProperties(element, document); });
}

void ParseBody(string_view text, Document& document)
{
    string_view body;
    if (GetSubString("<body", "</body>", text, body) == NPOS)
        return Qen::MyPrintf("%s Get body string error.", __func__);
    // A div without attributes only groups paragraphs; one with attributes is itself the caption.
    bool const isDiv = !Contains(body, "<div>");
    size_t unnamedCount = 0;
    ForEachElement(body, isDiv ? "<div" : "<p", isDiv ? "</div>" : "</p>",
                   [&](string_view element) { GetCaptionProperties(element, isDiv, unnamedCount, document); });
}

} // namespace

bool NaturalOrder_t::operator()(string_view a, string_view b) const
{
    string_view restA = a;
    string_view restB = b;
    while (!restA.empty() && !restB.empty()) {
        if (IsDigit(restA.front()) && IsDigit(restB.front())) {
            auto const numberA = TakeDigits(restA);
            auto const numberB = TakeDigits(restB);
            if (numberA != numberB)
                return std::pair(numberA.size(), numberA) < std::pair(numberB.size(), numberB);
        } else if (restA.front() == restB.front()) {
            restA.remove_prefix(1);
            restB.remove_prefix(1);
        } else {
            break;
        }
    }
    // Texts that differ only in leading zeros are still different keys.
    return restA != restB ? restA < restB : a < b;
}

void SmpteTtParser::ReceiveSmpteTt(unsigned int program, ByteSlice const& document, uint64_t timescale)
{
    SmpteData_t data;
    data.timescale = timescale;
    ParseStyle(AsText(document), data);
    ParseLayout(AsText(document), data);
    ParseBody(AsText(document), data);
    m_Listeners(program, data);
}

} // namespace Vyr
