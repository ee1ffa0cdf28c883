// SmpteTtToCcConverter: from the captions of a document to windows of rows.

#include <vyr/anc/timedtext/SmpteTtToCcConverter.h>

#include <qen/Log.h>

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Vyr {
namespace {

using Converter = SmpteTtToCcConverter;
using Row = CaptionWindow::value_type;
using Windows = std::vector<CaptionWindow>;

std::string const& GetText(Row const& row)
{
    return row.second.caption.text;
}

bool HaveSameText(Row const& a, Row const& b)
{
    return GetText(a) == GetText(b);
}

/// The first row whose text is the beginning of `text`.
auto FindContinuedRow(auto& window, std::string_view text)
{
    return std::ranges::find_if(window, [text](Row const& row) { return text.starts_with(GetText(row)); });
}

/// A caption with the style and the region that it names.
struct Source_t {
    Converter::Style_t const* style;
    Converter::Layout_t const* layout;
    Converter::Caption_t const* caption;
};

/// The first lines of a caption, up to `maxCount`: cut at the first form of line break that it holds, with no line
/// after a final break.
std::vector<std::string> CutIntoLines(std::string const& text, size_t maxCount)
{
    auto const form = std::ranges::find_if(
        Converter::LINE_BREAK, [&text](std::string_view lineBreak) { return text.find(lineBreak) != text.npos; });
    if (maxCount == 0)
        return {};
    if (form == Converter::LINE_BREAK.end())
        return {text};
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size() && lines.size() < maxCount;) {
        size_t const end = std::min(text.find(*form, start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end == text.size() ? end : end + form->size();
    }
    return lines;
}

/// What each region shows, as captions begin and end. A caption replaces what its region showed before, and the
/// captions of other regions stay as long as they run.
class Screen {
public:
    /// Of the captions that begin at one time, in document order.
    void Show(std::span<Source_t const> captions)
    {
        double const begin = captions.front().caption->begin;
        for (auto& [region, rows] : m_Rows)
            std::erase_if(rows, [begin](RowInfo_t const& row) { return HasEnded(row.caption, begin); });
        for (auto const& source : captions)
            m_Rows.erase(source.caption->region);
        std::erase_if(m_Rows, [](auto const& region) { return region.second.empty(); });

        size_t rowCount = 0;
        for (auto const& [region, rows] : m_Rows)
            rowCount += rows.size();
        for (auto const& source : captions) {
            for (auto& line : CutIntoLines(source.caption->text, Converter::MAX_ROWS_PER_WINDOW - rowCount)) {
                ++rowCount;
                RowInfo_t row{*source.style, *source.layout, *source.caption};
                row.caption.text = std::move(line);
                m_Rows[source.caption->region].push_back(std::move(row));
            }
        }
    }

    /// A region's row is keyed by the region id, and each of several rows by the id, "_" and its number from 1.
    CaptionWindow GetWindow() const
    {
        CaptionWindow window;
        for (auto const& [region, rows] : m_Rows) {
            for (size_t i = 0; i < rows.size(); ++i) {
                std::string key = rows.size() == 1 ? region : region + '_' + std::to_string(i + 1);
                while (window.contains(key)) // a region named like a row of another
                    key += '_';
                window.emplace(std::move(key), rows[i]);
            }
        }
        return window;
    }

private:
    /// A caption without a proper end runs until it is replaced.
    static bool HasEnded(Converter::Caption_t const& caption, double time)
    {
        return caption.end > caption.begin && caption.end <= time;
    }

    std::map<std::string, std::vector<RowInfo_t>, NaturalOrder_t> m_Rows;
};

bool HaveSameRows(CaptionWindow const& a, CaptionWindow const& b)
{
    return std::ranges::equal(a, b,
                              [](Row const& x, Row const& y) { return x.first == y.first && HaveSameText(x, y); });
}

} // namespace

// Each time at which captions begin gives a window of what is then on screen, so that every caption is shown at its
// own begin time with its own text, and the windows go out in time order. A window that shows what is on screen
// already is not sent again.
Windows Converter::CreateWindowArray(SmpteTtParser::SmpteData_t const& document)
{
    std::vector<Source_t> sources;
    for (auto const& [id, caption] : document.captions) {
        auto const style = document.styles.find(caption.style);
        auto const layout = document.layouts.find(caption.region);
        if (style != document.styles.end() && layout != document.layouts.end())
            sources.push_back({&style->second, &layout->second, &caption});
        else
            Qen::MyPrintf("%s Style or layout not found!", __func__);
    }
    std::ranges::stable_sort(
        sources, {}, [](Source_t const& source) { return std::pair(source.caption->begin, source.caption->order); });

    Windows windows;
    Screen screen;
    CaptionWindow shown = m_Context->lastWindow;
    size_t rowCount = 0;
    for (auto group = sources.begin(); group != sources.end();) {
        auto const next = std::find_if(group, sources.end(), [begin = group->caption->begin](Source_t const& source) {
            return source.caption->begin != begin;
        });
        screen.Show({group, next});
        group = next;
        auto window = screen.GetWindow();
        rowCount += window.size();
        if (rowCount > MAX_ROWS_PER_DOCUMENT)
            break;
        if (HaveSameRows(window, shown))
            continue;
        shown = window;
        windows.push_back(std::move(window));
    }
    m_Context->lastWindow = sources.empty() ? CaptionWindow() : shown;
    return windows;
}

bool Converter::IsSameWindow(CaptionWindow const& a, CaptionWindow const& b)
{
    return std::ranges::all_of(a, [&b](Row const& row) {
        auto const other = b.find(row.first);
        return other == b.end() || HaveSameText(row, *other);
    });
}

bool Converter::IsTextDuplicateInWindow(Caption_t const& caption, CaptionWindow& window)
{
    auto const row = FindContinuedRow(window, caption.text);
    if (row == window.end())
        return false;
    auto& shown = row->second.caption;
    shown.end = caption.end;
    shown.text = caption.text;
    if (shown.region != caption.region) {
        shown.region = caption.region;
        shown.style = caption.style;
        shown.backgroundColor = caption.backgroundColor;
    }
    return true;
}

bool Converter::IsLineBreakTextDuplicateInWindow(Caption_t const& caption, CaptionWindow const& window,
                                                 size_t lineBreak, double& begin)
{
    std::string_view const text = caption.text;
    size_t const lineSize = lineBreak < LINE_BREAK.size() ? text.find(LINE_BREAK[lineBreak]) : text.npos;
    if (lineSize == text.npos)
        return false;
    auto const row = FindContinuedRow(window, text.substr(0, lineSize));
    if (row == window.end())
        return false;
    begin = row->second.caption.begin;
    return true;
}

bool Converter::IsTextDuplicate(Caption_t const& caption, std::string_view text, size_t lineBreak)
{
    if (text.empty())
        return false;
    std::string_view longer = caption.text;
    if (lineBreak < LINE_BREAK.size() && text.ends_with(LINE_BREAK[lineBreak])) {
        size_t const size = LINE_BREAK[lineBreak].size();
        text.remove_suffix(size);
        longer.remove_suffix(longer.size() >= size ? size : 0);
    }
    return longer.starts_with(text);
}

bool Converter::IsNewWindowRegion(Caption_t const& caption, CaptionWindow const& window)
{
    return !window.empty() &&
           (window.contains(caption.region) || window.key_comp()(caption.region, window.begin()->first));
}

} // namespace Vyr
