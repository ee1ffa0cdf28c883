// SmpteTtToCcConverter: from the captions of a document to windows of rows.

#include <vyr/anc/timedtext/SmpteTtToCcConverter.h>

#include <qen/Log.h>

#include <algorithm>
#include <utility>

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
    Converter::Style_t const& style;
    Converter::Layout_t const& layout;
    Converter::Caption_t const& caption;

    bool Holds(size_t lineBreak) const
    {
        return caption.text.find(Converter::LINE_BREAK[lineBreak]) != caption.text.npos;
    }
};

/// Sorts captions into windows. Live captioning repeats a caption as it grows word by word, so a caption with line
/// breaks is held back until the next one shows whether it is complete.
class WindowBuilder {
public:
    /// `next` is null for the last caption.
    void Add(Source_t const& source, Source_t const* next)
    {
        for (size_t lineBreak = 0; lineBreak < Converter::LINE_BREAK.size(); ++lineBreak) {
            if (source.Holds(lineBreak))
                return AddLines(source, lineBreak, next && next->Holds(lineBreak));
        }
        AddLine(source);
    }

    Windows Take() { return std::move(m_Windows); }

private:
    void AddLine(Source_t const& source)
    {
        if (Converter::IsTextDuplicateInWindow(source.caption, m_Windows.back()))
            return;
        if (Converter::IsNewWindowRegion(source.caption, m_Windows.back()))
            m_Windows.emplace_back();
        AddRow(source.caption.region, {source.style, source.layout, source.caption});
    }

    // A five-byte line break costs a whole row, and each caption is compared with every row of its window.
    void AddRow(std::string const& key, RowInfo_t row)
    {
        auto& window = m_Windows.back();
        if (window.size() == Converter::MAX_ROWS_PER_WINDOW || m_RowCount == Converter::MAX_ROWS_PER_DOCUMENT)
            return;
        window.emplace(key, std::move(row));
        ++m_RowCount;
    }

    void AddLines(Source_t const& source, size_t lineBreak, bool runGoesOn)
    {
        if (m_InRun)
            ContinueRun(source, lineBreak);
        else
            StartRun(source.caption, lineBreak);
        m_InRun = runGoesOn;
        if (!m_InRun)
            HandleBreakText(source, lineBreak);
    }

    void StartRun(Converter::Caption_t const& caption, size_t lineBreak)
    {
        m_Pending = caption;
        m_ExtendsLastRow =
            Converter::IsLineBreakTextDuplicateInWindow(caption, m_Windows.back(), lineBreak, m_Pending.begin);
        if (!m_ExtendsLastRow && !m_Windows.back().empty())
            m_Windows.emplace_back();
    }

    void ContinueRun(Source_t const& source, size_t lineBreak)
    {
        double begin = m_Pending.begin;
        if (!Converter::IsTextDuplicate(source.caption, m_Pending.text, lineBreak)) {
            HandleBreakText(source, lineBreak);
            m_Windows.emplace_back();
            begin = source.caption.begin;
        }
        m_Pending = source.caption;
        m_Pending.begin = begin;
    }

    /// Cuts the pending caption into rows of the current window, with the style and the region of `look`.
    void HandleBreakText(Source_t const& look, size_t lineBreak)
    {
        auto const separator = Converter::LINE_BREAK[lineBreak];
        auto const text = std::exchange(m_Pending.text, {});
        for (size_t start = 0, end = 0; start < text.size(); start = end + separator.size()) {
            end = std::min(text.find(separator, start), text.size());
            RowInfo_t row{look.style, look.layout, m_Pending};
            row.caption.text = text.substr(start, end - start);
            if (std::exchange(m_ExtendsLastRow, false))
                m_Windows.back().rbegin()->second = std::move(row);
            else
                AddRow(m_Pending.region + '_' + std::to_string(++m_RowNumber), std::move(row));
        }
    }

    Windows m_Windows{1};
    size_t m_RowCount = 0;
    /// Of the last row that was cut from a caption with line breaks.
    size_t m_RowNumber = 0;
    bool m_InRun = false;
    Converter::Caption_t m_Pending;
    /// The first line of m_Pending replaces the last row of the current window, which then has one.
    bool m_ExtendsLastRow = false;
};

void AddWindowIntoTemplate(CaptionWindow const& window, CaptionWindow& shape)
{
    shape.insert(window.begin(), window.end());
}

/// When the window repeats the last one and extends its final row, drops the rows above that one.
bool HandleOverwrite(CaptionWindow const& last, CaptionWindow& current)
{
    if (last.empty() || current.size() < last.size())
        return false;
    auto const finalRow = std::prev(last.end());
    auto const [before, now] = std::mismatch(last.begin(), last.end(), current.begin(), HaveSameText);
    if (before != finalRow || !GetText(*now).starts_with(GetText(*before)))
        return false;
    current.erase(current.begin(), now);
    return true;
}

/// When the window starts with the rows that the last one ended with, drops them.
void RemoveDuplicateCaptions(CaptionWindow const& last, CaptionWindow& current)
{
    if (current.empty())
        return;
    auto const first = std::ranges::find(last, GetText(*current.begin()), GetText);
    auto const [before, now] = std::mismatch(first, last.end(), current.begin(), current.end(), HaveSameText);
    if (before == last.end())
        current.erase(current.begin(), now);
}

/// There are several windows, and those with rows hold one each, under one key.
bool IfNeedCombineWindowArray(Windows const& windows)
{
    auto const first = std::ranges::find_if_not(windows, &CaptionWindow::empty);
    return windows.size() >= 2 && first != windows.end() && std::all_of(first, windows.end(), [&](auto const& window) {
               return window.empty() || (window.size() == 1 && window.begin()->first == first->begin()->first);
           });
}

/// Pours the lines of one-row windows into copies of `shape`, each of which is timed by its first line.
Windows CombineWindowArray(Windows const& windows, CaptionWindow const& shape)
{
    Windows combined;
    CaptionWindow::iterator cursor;
    for (auto const& window : windows) {
        if (window.empty())
            continue;
        auto const& line = window.begin()->second.caption;
        if (combined.empty() || cursor == combined.back().end()) {
            for (auto& [key, row] : combined.emplace_back(shape)) {
                row.caption.begin = line.begin;
                row.caption.end = line.end;
            }
            cursor = combined.back().begin();
        }
        (cursor++)->second.caption.text = line.text;
    }
    return combined;
}

} // namespace

Windows Converter::CreateWindowArray(SmpteTtParser::SmpteData_t const& document)
{
    std::vector<Source_t> sources;
    for (auto const& [id, caption] : document.captions) {
        auto const style = document.styles.find(caption.style);
        auto const layout = document.layouts.find(caption.region);
        if (style != document.styles.end() && layout != document.layouts.end())
            sources.push_back({style->second, layout->second, caption});
        else
            Qen::MyPrintf("%s Style or layout not found!", __func__);
    }

    WindowBuilder builder;
    for (size_t i = 0; i < sources.size(); ++i)
        builder.Add(sources[i], i + 1 < sources.size() ? &sources[i + 1] : nullptr);
    auto windows = builder.Take();

    CaptionWindow shape;
    for (auto& window : windows) {
        AddWindowIntoTemplate(window, shape);
        auto const last = std::exchange(m_Context->lastWindow, window);
        if (!HandleOverwrite(last, window))
            RemoveDuplicateCaptions(last, window);
    }
    if (IfNeedCombineWindowArray(windows))
        return CombineWindowArray(windows, shape);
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
