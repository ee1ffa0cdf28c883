#include <vyr/anc/timedtext/SmpteTtParser.h>

#include <qen/Log.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace Vyr {
namespace {

using std::string_view;
using Document = SmpteTtParser::SmpteData_t;

constexpr size_t NPOS = string_view::npos;
constexpr string_view DIGITS = "0123456789";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// Cuts the leading run of digits off the text, and returns it without its leading zeros.
string_view TakeDigits(string_view& text)
{
    auto const run = text.substr(0, text.find_first_not_of(DIGITS));
    text.remove_prefix(run.size());
    return run.substr(std::min(run.find_first_not_of('0'), run.size()));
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

/// TTML 1, 10.3.1, offset-time. Frames (f) are not read, nor is a metric that TTML does not have.
std::optional<double> GetOffsetTime(Quantity_t const& offset, uint64_t timescale)
{
    constexpr std::pair<string_view, double> SECONDS_PER_METRIC[] = {{"h", 3600}, {"m", 60}, {"s", 1}, {"ms", 0.001}};
    auto const metric = offset.rest.substr(0, offset.rest.find_last_not_of(' ') + 1);
    if (metric == "t")
        return timescale != 0 ? offset.value / static_cast<double>(timescale) : offset.value;
    auto const found = std::ranges::find(SECONDS_PER_METRIC, metric, &std::pair<string_view, double>::first);
    return found != std::end(SECONDS_PER_METRIC) ? std::optional(offset.value * found->second) : std::nullopt;
}

/// A TTML time expression, in seconds.
std::optional<double> GetTime(string_view text, uint64_t timescale)
{
    size_t const first = text.find(':');
    size_t const last = text.rfind(':');
    if (first != last)
        return GetClockTime(text.substr(0, first), text.substr(first + 1, last - first - 1), text.substr(last + 1));
    if (first == NPOS && GetDigitPos(text) == 0) {
        auto const offset = GetDigit(text);
        if (auto const time = offset ? GetOffsetTime(*offset, timescale) : std::nullopt)
            return time;
    }
    Qen::MyPrintf("%s %d Get time fail.", __func__, __LINE__);
    return std::nullopt;
}

// XML

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void AppendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text += static_cast<char>(c);
        return;
    }
    int const size = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    text += static_cast<char>((0xF00 >> size) | (c >> (6 * (size - 1))));
    for (int i = size - 2; i >= 0; --i)
        text += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
}

/// XML 1.0, Char: what a character reference may stand for.
bool IsXmlCharacter(uint64_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr std::pair<string_view, char> PREDEFINED_ENTITIES[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};

/// The reference that `text` starts with, after its '&' and up to its ';': a character reference, decimal or
/// hexadecimal, or one of the five entities that XML predefines. Appends what it stands for and returns true.
bool AppendReference(std::string& out, string_view name)
{
    for (auto const& [entity, c] : PREDEFINED_ENTITIES) {
        if (name == entity) {
            out += c;
            return true;
        }
    }
    if (!name.starts_with('#') || name.size() < 2)
        return false;
    bool const hexadecimal = name[1] == 'x';
    auto const digits = name.substr(hexadecimal ? 2 : 1);
    uint64_t value = 0;
    auto const result = std::from_chars(digits.data(), digits.data() + digits.size(), value, hexadecimal ? 16 : 10);
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
        !IsXmlCharacter(value))
        return false;
    AppendUtf8(out, static_cast<char32_t>(value));
    return true;
}

/// Character data with its references read. What looks like a reference but is none stays as written.
std::string ReadCharacterData(string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t const ampersand = text.find('&', i);
        out.append(text.substr(i, ampersand - i));
        if (ampersand == NPOS)
            break;
        constexpr size_t MAX_REFERENCE_SIZE = 40; // with leading zeros
        size_t const semicolon = text.substr(ampersand, MAX_REFERENCE_SIZE).find(';');
        if (semicolon != NPOS && AppendReference(out, text.substr(ampersand + 1, semicolon - 1))) {
            i = ampersand + semicolon + 1;
        } else {
            out += '&';
            i = ampersand + 1;
        }
    }
    return out;
}

string_view LocalName(string_view name)
{
    size_t const colon = name.rfind(':');
    return colon == NPOS ? name : name.substr(colon + 1);
}

struct Attribute_t {
    string_view name; ///< as written, with its prefix
    std::string value;
};

using Attributes = std::vector<Attribute_t>;

/// The value of the attribute of that name, prefix and all; empty when there is none.
string_view GetProperty(Attributes const& attributes, string_view name)
{
    auto const found = std::ranges::find(attributes, name, &Attribute_t::name);
    return found != attributes.end() ? string_view(found->value) : string_view();
}

/// An attribute of a namespace, by its local name, whatever prefix the document binds to the namespace.
string_view GetPrefixedProperty(Attributes const& attributes, string_view localName)
{
    auto const found = std::ranges::find_if(attributes, [localName](Attribute_t const& attribute) {
        size_t const colon = attribute.name.rfind(':');
        return colon != NPOS && colon != 0 && !attribute.name.starts_with("xml:") &&
               attribute.name.substr(colon + 1) == localName;
    });
    return found != attributes.end() ? string_view(found->value) : string_view();
}

/// One piece of a document: a start or end tag, or character data.
struct Event_t {
    enum class Kind_e { START, END, TEXT } kind = Kind_e::TEXT;
    string_view name; ///< local name, of a tag
    Attributes attributes;
    std::string text;
};

/// Reads a document piece by piece, without a document type: comments and processing instructions are skipped,
/// CDATA sections are character data, and an empty-element tag is a start and an end tag. What is not closed is
/// left out up to the next '<'.
class XmlReader {
public:
    /// Takes the document with its line ends as XML reads them: CR LF and a lone CR become LF.
    explicit XmlReader(string_view document)
    {
        m_Document.reserve(document.size());
        for (size_t i = 0; i < document.size(); ++i) {
            if (document[i] != '\r')
                m_Document += document[i];
            else if (i + 1 == document.size() || document[i + 1] != '\n')
                m_Document += '\n';
        }
        m_Rest = m_Document;
    }

    bool Next(Event_t& event)
    {
        if (!m_PendingEnd.empty()) {
            event = {Event_t::Kind_e::END, std::exchange(m_PendingEnd, {}), {}, {}};
            return true;
        }
        while (!m_Rest.empty()) {
            if (m_Rest.front() != '<') {
                size_t const end = std::min(m_Rest.find('<'), m_Rest.size());
                event = {Event_t::Kind_e::TEXT, {}, {}, ReadCharacterData(m_Rest.substr(0, end))};
                m_Rest.remove_prefix(end);
                return true;
            }
            if (m_Rest.starts_with("<![CDATA[")) {
                size_t const end = FindClosing("]]>", 9);
                if (end == NPOS) {
                    m_Rest.remove_prefix(std::min(m_Rest.find('<', 1), m_Rest.size()));
                    continue;
                }
                event = {Event_t::Kind_e::TEXT, {}, {}, std::string(m_Rest.substr(9, end - 9))};
                m_Rest.remove_prefix(end + 3);
                return true;
            }
            if (Skip("<!--", "-->") || Skip("<?", "?>") || Skip("<!", ">"))
                continue;
            if (ReadTag(event))
                return true;
        }
        m_Rest = {};
        return false;
    }

private:
    /// Skips a construct that starts with `opening`.
    bool Skip(string_view opening, string_view closing)
    {
        if (!m_Rest.starts_with(opening))
            return false;
        size_t const end = FindClosing(closing, opening.size());
        m_Rest.remove_prefix(end != NPOS ? end + closing.size() : std::min(m_Rest.find('<', 1), m_Rest.size()));
        return true;
    }

    /// Where the closing text comes after `from` in the rest. A text that does not come after one place does not
    /// come after a later one either, so that constructs that are never closed are searched in linear time.
    size_t FindClosing(string_view closing, size_t from)
    {
        char const* const start = m_Rest.data() + from;
        auto missing = std::ranges::find(m_Missing, closing, &Missing_t::closing);
        if (missing != m_Missing.end() && start >= missing->since)
            return NPOS;
        size_t const found = m_Rest.find(closing, from);
        if (found == NPOS && missing == m_Missing.end())
            m_Missing.push_back({closing, start});
        else if (found == NPOS)
            missing->since = start;
        return found;
    }

    /// False for a tag that is left out. No '<' stands inside a tag, not even in an attribute value, so that one
    /// ends a tag that is not closed, and what a damaged tag swallows ends there.
    bool ReadTag(Event_t& event)
    {
        size_t const next = m_Rest.find('<', 1);
        string_view tag = m_Rest.substr(1, next == NPOS ? NPOS : next - 1);
        bool const isEnd = tag.starts_with('/');
        tag.remove_prefix(isEnd);
        size_t const nameSize = std::min(tag.find_first_of(" \t\n/>"), tag.size());
        event = {isEnd ? Event_t::Kind_e::END : Event_t::Kind_e::START, LocalName(tag.substr(0, nameSize)), {}, {}};
        tag.remove_prefix(nameSize);
        for (;;) {
            tag.remove_prefix(std::min(tag.find_first_not_of(" \t\n"), tag.size()));
            if (tag.starts_with('>') || tag.starts_with("/>")) {
                if (!isEnd && tag.front() == '/')
                    m_PendingEnd = event.name;
                m_Rest.remove_prefix(static_cast<size_t>(tag.data() - m_Rest.data()) + (tag.front() == '>' ? 1 : 2));
                return true;
            }
            if (tag.empty() || !ReadAttribute(tag, event.attributes)) {
                m_Rest.remove_prefix(std::min(next, m_Rest.size()));
                return false;
            }
        }
    }

    /// name = "value" or name = 'value'.
    static bool ReadAttribute(string_view& tag, Attributes& attributes)
    {
        size_t const nameSize = tag.find_first_of(" \t\n=/>");
        if (nameSize == 0 || nameSize == NPOS)
            return false;
        auto const name = tag.substr(0, nameSize);
        size_t const equals = tag.find_first_not_of(" \t\n", nameSize);
        if (equals == NPOS || tag[equals] != '=')
            return false;
        size_t const quote = tag.find_first_not_of(" \t\n", equals + 1);
        if (quote == NPOS || (tag[quote] != '"' && tag[quote] != '\''))
            return false;
        size_t const end = tag.find(tag[quote], quote + 1);
        if (end == NPOS)
            return false;
        // Attribute-value normalisation: each white-space character is a space.
        std::string raw(tag.substr(quote + 1, end - quote - 1));
        std::ranges::replace_if(raw, IsXmlSpace, ' ');
        auto value = ReadCharacterData(raw);
        value.resize(std::min(value.size(), SmpteTtParser::MAX_ATTRIBUTE_SIZE));
        attributes.push_back({name, std::move(value)});
        tag.remove_prefix(end + 1);
        return true;
    }

    std::string m_Document;
    string_view m_Rest;
    string_view m_PendingEnd; ///< the name of an empty element, whose end is yet to be told

    struct Missing_t {
        string_view closing;
        char const* since;
    };
    std::vector<Missing_t> m_Missing;
};

/// The elements of TTML that hold others in blocks, which end only with their own end tags.
bool IsContainer(string_view name)
{
    return name == "tt" || name == "head" || name == "styling" || name == "layout" || name == "body" || name == "div";
}

/// Whether an element may stand in `parent`: tt is the root, head and body stand in it, styling and layout in the
/// head, regions in the layout, divisions in the body or in divisions, and paragraphs in containers. The root also
/// holds what a head or a body whose start tag is lost would hold.
bool MayHold(string_view parent, string_view name)
{
    if (name == "tt")
        return false;
    if (name == "head" || name == "body")
        return parent == "tt";
    if (name == "styling" || name == "layout")
        return parent == "head" || parent == "tt";
    if (name == "region")
        return parent == "layout" || parent == "head" || parent == "tt";
    if (name == "div")
        return parent == "body" || parent == "div" || parent == "tt";
    if (name == "p")
        return IsContainer(parent);
    return true;
}

/// How many of the open elements an element of that name starts in: those down to the innermost that may hold it.
/// Where none may, it starts a fragment of its own unless a container is open, in which it has no place.
std::optional<size_t> GetParentDepth(string_view name, std::span<string_view const> open)
{
    for (size_t depth = open.size(); depth > 0; --depth) {
        if (MayHold(open[depth - 1], name))
            return depth;
    }
    return std::ranges::none_of(open, IsContainer) ? std::optional<size_t>(0) : std::nullopt;
}

/// The events of a document, with the local names of the elements open about each, innermost last. An element
/// ends when its end tag comes, or without one: when that of an element about it does, or, when it cannot hold
/// an element that begins, before that one. A start tag that no open element may hold is left out, and so is an
/// end tag that would close a container left open or that closes nothing. Elements nested
/// deeper than `MAX_DEPTH` are not told apart: their tags are not seen and their text belongs to the deepest element
/// shown.
template <typename Handler>
void ForEachEvent(string_view document, Handler&& handler)
{
    constexpr size_t MAX_DEPTH = 64;
    XmlReader reader(document);
    std::vector<string_view> open;
    size_t hidden = 0;
    for (Event_t event; reader.Next(event);) {
        switch (event.kind) {
        case Event_t::Kind_e::START: {
            auto const depth = GetParentDepth(event.name, open);
            if (!depth)
                break;
            if (open.size() > *depth)
                hidden = 0; // what is not seen stands in what ends
            for (; open.size() > *depth; open.pop_back())
                handler.End(std::span<string_view const>(open), false);
            if (open.size() == MAX_DEPTH) {
                ++hidden;
                handler.Hidden(event);
                break;
            }
            open.push_back(event.name);
            handler.Start(event, open);
            break;
        }
        case Event_t::Kind_e::END:
            if (hidden > 0) {
                --hidden;
                break;
            }
            if (auto const found = std::find(open.rbegin(), open.rend(), event.name);
                found != open.rend() && std::none_of(open.rbegin(), found, IsContainer)) {
                for (size_t const depth = static_cast<size_t>(open.rend() - found); open.size() >= depth;) {
                    handler.End(std::span<string_view const>(open), open.size() == depth);
                    open.pop_back();
                }
            }
            break;
        case Event_t::Kind_e::TEXT: handler.Text(event.text); break;
        }
    }
}

// Styles

enum Property_e : size_t {
    FONT_FAMILY,
    TEXT_ALIGN,
    BACKGROUND_COLOR,
    COLOR,
    DISPLAY_ALIGN,
    FONT_SIZE,
    ORIGIN, ///< of a region
    EXTENT, ///< of a region
    PROPERTY_COUNT
};

constexpr string_view PROPERTY_NAMES[PROPERTY_COUNT] = {"fontFamily",   "textAlign", "backgroundColor", "color",
                                                        "displayAlign", "fontSize",  "origin",          "extent"};

/// TTML 1, 8.2: which properties an element takes from its parent when it does not specify them.
constexpr bool IS_INHERITED[PROPERTY_COUNT] = {true, true, false, true, false, true, false, false};

/// Property values as written; empty for those not specified.
using StyleSet = std::array<std::string, PROPERTY_COUNT>;

/// What `later` specifies replaces what `earlier` does.
void Specify(StyleSet& earlier, StyleSet const& later)
{
    for (size_t i = 0; i < PROPERTY_COUNT; ++i) {
        if (!later[i].empty())
            earlier[i] = later[i];
    }
}

StyleSet GetInlineStyle(Attributes const& attributes)
{
    StyleSet style;
    for (size_t i = 0; i < PROPERTY_COUNT; ++i)
        style[i] = GetPrefixedProperty(attributes, PROPERTY_NAMES[i]);
    return style;
}

SmpteTtParser::Style_t ToStyle(StyleSet const& set)
{
    SmpteTtParser::Style_t style;
    style.fontFamily = set[FONT_FAMILY];
    style.textAlign = set[TEXT_ALIGN];
    style.backgroundColor = set[BACKGROUND_COLOR];
    style.color = set[COLOR];
    style.displayAlign = set[DISPLAY_ALIGN];
    style.fontSize = GetDigit(set[FONT_SIZE]).value_or(Quantity_t{}).ToFloat();
    return style;
}

bool operator==(SmpteTtParser::Style_t const& a, SmpteTtParser::Style_t const& b)
{
    return std::tie(a.fontFamily, a.textAlign, a.backgroundColor, a.color, a.displayAlign, a.fontSize) ==
           std::tie(b.fontFamily, b.textAlign, b.backgroundColor, b.color, b.displayAlign, b.fontSize);
}

std::vector<string_view> SplitReferences(string_view references)
{
    std::vector<string_view> ids;
    for (size_t start = 0; (start = references.find_first_not_of(' ', start)) != NPOS;) {
        size_t const end = std::min(references.find(' ', start), references.size());
        ids.push_back(references.substr(start, end - start));
        start = end;
    }
    return ids;
}

/// The style elements of a document, and what each specifies with the styles that it refers to (TTML 1, 8.4.4.2).
class StyleSheet {
public:
    void Define(std::string const& id, Attributes const& attributes)
    {
        m_Definitions[id] = {std::string(GetProperty(attributes, "style")), GetInlineStyle(attributes)};
        m_Resolved.clear();
    }

    /// What an element specifies: the styles that it refers to, each over those before it, then its own attributes.
    StyleSet GetSpecified(Attributes const& attributes)
    {
        return Resolve(GetProperty(attributes, "style"), GetInlineStyle(attributes), 0);
    }

    /// What the styles that an element refers to specify.
    StyleSet GetReferred(Attributes const& attributes) { return Resolve(GetProperty(attributes, "style"), {}, 0); }

private:
    /// A chain of references longer than this is cut, as is one that comes back to a style it started from.
    static constexpr size_t MAX_CHAIN = 16;

    struct Definition_t {
        std::string references;
        StyleSet own;
    };

    StyleSet Resolve(string_view references, StyleSet const& own, size_t depth)
    {
        StyleSet result;
        for (auto const id : SplitReferences(references))
            Specify(result, ResolveStyle(id, depth + 1));
        Specify(result, own);
        return result;
    }

    StyleSet ResolveStyle(string_view id, size_t depth)
    {
        if (auto const found = m_Resolved.find(id); found != m_Resolved.end())
            return found->second;
        auto const definition = m_Definitions.find(id);
        if (definition == m_Definitions.end() || depth > MAX_CHAIN || m_Resolving.contains(id))
            return {};
        m_Resolving.insert(definition->first);
        auto result = Resolve(definition->second.references, definition->second.own, depth);
        m_Resolving.erase(definition->first);
        return m_Resolved[definition->first] = std::move(result);
    }

    std::map<std::string, Definition_t, std::less<>> m_Definitions;
    std::map<std::string, StyleSet, std::less<>> m_Resolved;
    std::set<string_view> m_Resolving;
};

// The head

bool IsInside(std::span<string_view const> open, string_view name)
{
    return std::ranges::find(open.first(open.size() - 1), name) != open.end() - 1;
}

void GetStyleProperties(Attributes const& attributes, StyleSheet& sheet, Document& document)
{
    std::string const id(GetProperty(attributes, "xml:id"));
    if (id.empty())
        return Qen::MyPrintf("%s Xml id error.", __func__);
    sheet.Define(id, attributes);
    document.styles[id] = ToStyle(GetInlineStyle(attributes));
}

/// A region's place, from what it specifies: its attributes, the styles that it holds and those that it refers to.
/// False when the region is left out.
bool GetLayoutProperties(std::string const& id, StyleSet const& specified, Document& document)
{
    SmpteTtParser::Layout_t layout;
    if (!GetCoordinates(specified[ORIGIN], layout.originX, layout.originY)) {
        Qen::MyPrintf("%s Get origin attribute fail.", __func__);
        return false;
    }
    if (!GetCoordinates(specified[EXTENT], layout.extentX, layout.extentY)) {
        Qen::MyPrintf("%s Get extent attribute fail.", __func__);
        return false;
    }
    document.layouts[id] = layout;
    return true;
}

/// The styles and regions of a document, and its tick rate.
struct Head_t {
    StyleSheet sheet;
    /// What each region specifies, which the content shown in it inherits (TTML 1, 8.4.4.3).
    std::map<std::string, StyleSet, std::less<>> regionStyles;
    uint64_t tickRate = 0;
};

/// Whether the element stands in that section of the head, or in the head where the section's start tag is lost:
/// styles and regions stand nowhere else.
bool IsInSection(std::span<string_view const> open, string_view section)
{
    return IsInside(open, section) || IsInside(open, "head");
}

class HeadReader {
public:
    HeadReader(Head_t& head, Document& document) : m_Head(head), m_Document(document) {}

    void Start(Event_t const& event, std::span<string_view const> open)
    {
        if (event.name == "tt" && open.size() == 1) {
            auto const rate = GetPrefixedProperty(event.attributes, "tickRate");
            std::from_chars(rate.data(), rate.data() + rate.size(), m_Head.tickRate);
        } else if (event.name == "styling") {
            m_HasStyling = true;
        } else if (event.name == "layout") {
            m_HasLayout = true;
        } else if (event.name == "region" && IsInSection(open, "layout") && m_Region.empty()) {
            m_Region = GetProperty(event.attributes, "xml:id");
            if (m_Region.empty())
                return Qen::MyPrintf("%s Xml id error.", "GetLayoutProperties");
            m_RegionDepth = open.size();
            m_RegionInline = GetInlineStyle(event.attributes);
            m_RegionStyle = m_Head.sheet.GetReferred(event.attributes);
        } else if (event.name == "style" && IsInSection(open, "styling") && m_Region.empty()) {
            GetStyleProperties(event.attributes, m_Head.sheet, m_Document);
        } else if (event.name == "style" && !m_Region.empty() && open.size() == m_RegionDepth + 1) {
            // Styles inside a region come after those that it refers to, and before its own attributes.
            Specify(m_RegionStyle, m_Head.sheet.GetSpecified(event.attributes));
        }
    }

    void End(std::span<string_view const> open, bool)
    {
        if (open.size() != m_RegionDepth || m_Region.empty())
            return;
        Specify(m_RegionStyle, m_RegionInline);
        auto const region = std::exchange(m_Region, {});
        if (GetLayoutProperties(region, m_RegionStyle, m_Document))
            m_Head.regionStyles[region] = m_RegionStyle;
    }

    void Hidden(Event_t const&) {}
    void Text(std::string const&) {}

    void Finish() const
    {
        if (!m_HasStyling)
            Qen::MyPrintf("%s Get styling string error.", "ParseStyle");
        if (!m_HasLayout)
            Qen::MyPrintf("%s Get layout string error.", "ParseLayout");
    }

private:
    Head_t& m_Head;
    Document& m_Document;
    bool m_HasStyling = false;
    bool m_HasLayout = false;
    /// The region being read
    std::string m_Region;
    size_t m_RegionDepth = 0;
    StyleSet m_RegionInline;
    StyleSet m_RegionStyle;
};

// The body

/// The text of a paragraph as TTML 1 presents it with xml:space="default" (7.2.3): each line feed, tab and space
/// is a space, a run of them is one, and none starts or ends a line. Where xml:space="preserve", spaces stay and
/// a line feed breaks the line, as a br element does.
class ParagraphText {
    static constexpr string_view LINE_BREAK = "<br/>";

public:
    void Append(string_view text, bool preserve)
    {
        for (char const c : text) {
            if (preserve && c == '\n') {
                Break();
            } else if (!preserve && IsXmlSpace(c)) {
                m_PendingSpace = m_LineHasText;
            } else {
                if (std::exchange(m_PendingSpace, false))
                    m_Text += ' ';
                m_Text += c;
                m_LineHasText = true;
                m_HasCharacters = true;
            }
        }
    }

    void Break()
    {
        m_Text += LINE_BREAK;
        m_PendingSpace = false;
        m_LineHasText = false;
    }

    bool IsEmpty() const { return m_Text.empty(); }
    bool HasCharacters() const { return m_HasCharacters; }

    std::string Take() { return std::move(m_Text); }

private:
    std::string m_Text;
    bool m_LineHasText = false;
    bool m_PendingSpace = false;
    bool m_HasCharacters = false;
};

/// What an element of the body passes on to what it holds.
struct Context_t {
    std::string region;
    StyleSet style;
    /// The style that the element or its nearest ancestor names alone, if any.
    std::string styleName;
    double begin = 0;
    std::optional<double> end;
    bool isTimed = false; ///< whether the element or an ancestor has a time that could be read
    bool preserve = false;
    bool isText = false; ///< whether its character data is text of the paragraph
};

/// The time of an attribute, if it has one that can be read.
std::optional<double> GetTimeProperty(Attributes const& attributes, string_view name, uint64_t tickRate)
{
    auto const value = GetProperty(attributes, name);
    return std::ranges::find(attributes, name, &Attribute_t::name) != attributes.end() ? GetTime(value, tickRate)
                                                                                       : std::nullopt;
}

/// TTML 1, 10.4: in a parallel time container, as the body and what it holds are unless told otherwise, an
/// element's begin and end count from its parent's begin, and an element without an end ends with its parent.
void GetTiming(Attributes const& attributes, uint64_t tickRate, Context_t& context)
{
    double const parentBegin = context.begin;
    auto const begin = GetTimeProperty(attributes, "begin", tickRate);
    auto const end = GetTimeProperty(attributes, "end", tickRate);
    auto const duration = GetTimeProperty(attributes, "dur", tickRate);
    context.begin = parentBegin + begin.value_or(0);
    if (end)
        context.end = parentBegin + *end;
    else if (duration)
        context.end = context.begin + *duration;
    context.isTimed = context.isTimed || begin || end || duration;
}

class BodyReader {
public:
    BodyReader(Head_t& head, uint64_t timescale, Document& document)
        : m_Head(head), m_TickRate(head.tickRate != 0 ? head.tickRate : timescale), m_Document(document)
    {
        m_Contexts.emplace_back();
    }

    void Start(Event_t const& event, std::span<string_view const> open)
    {
        Context_t context = m_Contexts.back();
        if (auto const space = GetProperty(event.attributes, "xml:space"); !space.empty())
            context.preserve = space == "preserve";
        m_HasBody = m_HasBody || event.name == "body";
        bool const isContent = event.name == "body" || event.name == "div" || event.name == "p" || event.name == "span";
        if (event.name == "head" || IsInside(open, "head")) {
            // What the root holds besides its head is the body's, even where the body's start tag cannot be read.
        } else if (event.name == "br" && m_Paragraph) {
            m_Paragraph->text.Break();
            context.isText = false;
        } else if (isContent) {
            if (auto const region = GetProperty(event.attributes, "region"); !region.empty())
                context.region = region;
            for (size_t i = 0; i < PROPERTY_COUNT; ++i) {
                if (!IS_INHERITED[i])
                    context.style[i].clear();
            }
            Specify(context.style, m_Head.sheet.GetSpecified(event.attributes));
            if (auto const name = GetProperty(event.attributes, "style"); !name.empty())
                context.styleName = SplitReferences(name).size() == 1 ? SplitReferences(name).front() : "";
            GetTiming(event.attributes, m_TickRate, context);
            if (event.name == "p" && !m_Paragraph) {
                context.isText = true;
                m_Paragraph.emplace(std::string(GetProperty(event.attributes, "xml:id")), open.size());
                if (m_Paragraph->id.empty())
                    m_Paragraph->id = "Pcount_" + std::to_string(m_UnnamedCount++);
            }
        } else {
            // metadata, animation and what else no one shows
            context.isText = false;
        }
        m_Contexts.push_back(std::move(context));
    }

    void Hidden(Event_t const& event)
    {
        if (event.name == "br" && m_Paragraph)
            m_Paragraph->text.Break();
    }

    void Text(std::string const& text)
    {
        auto const& context = m_Contexts.back();
        if (!context.isText || !m_Paragraph)
            return;
        bool const isFirst = !m_Paragraph->text.HasCharacters();
        m_Paragraph->text.Append(text, context.preserve);
        if (isFirst && m_Paragraph->text.HasCharacters())
            m_Paragraph->firstText = context;
    }

    /// A paragraph is whole with its end tag, and is left out without it.
    void End(std::span<string_view const> open, bool hasEndTag)
    {
        if (m_Paragraph && open.size() == m_Paragraph->depth) {
            if (hasEndTag)
                GetCaptionProperties(m_Contexts.back());
            else
                Qen::MyPrintf("%s %d Get caption fail.", "GetCaptionProperties", __LINE__);
            m_Paragraph.reset();
        }
        m_Contexts.pop_back();
    }

    void Finish()
    {
        if (!m_HasBody)
            Qen::MyPrintf("%s Get body string error.", "ParseBody");
        if (m_Paragraph) // cut off
            Qen::MyPrintf("%s %d Get caption fail.", "GetCaptionProperties", __LINE__);
    }

private:
    struct Paragraph_t {
        Paragraph_t(std::string id, size_t depth) : id(std::move(id)), depth(depth) {}

        std::string id;
        size_t depth;
        ParagraphText text;
        Context_t firstText; ///< where its first character is
    };

    void GetCaptionProperties(Context_t const& paragraph)
    {
        if (!paragraph.isTimed)
            return Qen::MyPrintf("%s %d Parse fail.", __func__, __LINE__);
        if (m_Paragraph->text.IsEmpty())
            return Qen::MyPrintf("%s %d Get caption fail.", __func__, __LINE__);

        auto& caption = m_Document.captions[m_Paragraph->id];
        caption.begin = paragraph.begin;
        caption.end = paragraph.end.value_or(0);
        caption.region = paragraph.region;
        caption.backgroundColor = paragraph.style[BACKGROUND_COLOR];
        caption.text = m_Paragraph->text.Take();
        caption.style = GetCaptionStyle(paragraph, m_Paragraph->firstText);
        caption.order = m_CaptionCount++;
        // TTML 1, 9.3.1: without regions, everything is shown in one that covers the whole root container.
        if (caption.region.empty() && m_Head.regionStyles.empty())
            m_Document.layouts.try_emplace(caption.region, SmpteTtParser::Layout_t{0, 0, 100, 100});
    }

    /// A row has one pen, styled as its first character; the properties that are not inherited are the
    /// paragraph's, but for the display alignment, which is its region's. When the result is what a style element says,
    /// the caption names that style, and otherwise its own, under a key that no xml:id can be.
    std::string GetCaptionStyle(Context_t const& paragraph, Context_t const& firstText)
    {
        StyleSet set = firstText.style;
        for (size_t i = 0; i < PROPERTY_COUNT; ++i) {
            if (!IS_INHERITED[i])
                set[i] = paragraph.style[i];
        }
        set[DISPLAY_ALIGN].clear(); // TTML 1 applies tts:displayAlign to regions only
        if (auto const region = m_Head.regionStyles.find(paragraph.region); region != m_Head.regionStyles.end()) {
            for (size_t i = 0; i < PROPERTY_COUNT; ++i) {
                if (set[i].empty() && (IS_INHERITED[i] || i == DISPLAY_ALIGN))
                    set[i] = region->second[i];
            }
        }
        auto style = ToStyle(set);
        auto const named = m_Document.styles.find(firstText.styleName);
        if (named != m_Document.styles.end() && named->second == style)
            return named->first;
        std::string key = '#' + m_Paragraph->id;
        m_Document.styles[key] = std::move(style);
        return key;
    }

    Head_t& m_Head;
    uint64_t m_TickRate;
    Document& m_Document;
    std::vector<Context_t> m_Contexts;
    std::optional<Paragraph_t> m_Paragraph;
    size_t m_UnnamedCount = 0;
    size_t m_CaptionCount = 0;
    bool m_HasBody = false;
};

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
    Head_t head;
    HeadReader headReader(head, data);
    ForEachEvent(AsText(document), headReader);
    headReader.Finish();
    BodyReader bodyReader(head, timescale, data);
    ForEachEvent(AsText(document), bodyReader);
    bodyReader.Finish();
    m_Listeners(program, data);
}

} // namespace Vyr
