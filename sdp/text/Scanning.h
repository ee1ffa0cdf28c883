#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

/// Takes SDP text apart without copying it: every result is a view of the text that was passed in.
namespace Vyr::SdpText {

inline constexpr std::string_view BLANKS = " \t";

inline std::string_view Trim(std::string_view text)
{
    text.remove_prefix(std::min(text.find_first_not_of(BLANKS), text.size()));
    return text.substr(0, text.find_last_not_of(BLANKS) + 1);
}

/// Returns what precedes the first of the separators (or all), and leaves in `text` what follows it.
inline std::string_view TakeUntil(std::string_view& text, std::string_view separators)
{
    auto const head = text.substr(0, text.find_first_of(separators));
    text.remove_prefix(std::min(head.size() + 1, text.size()));
    return head;
}

/// Returns the first word, and leaves in `text` the others.
inline std::string_view TakeWord(std::string_view& text)
{
    text = Trim(text);
    auto const word = TakeUntil(text, BLANKS);
    text = Trim(text);
    return word;
}

/// Returns the first line without its CRLF or LF, and leaves in `text` the others.
inline std::string_view TakeLine(std::string_view& text)
{
    auto line = TakeUntil(text, "\n");
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

/// The rest of the first line that starts with `key`.
inline std::optional<std::string_view> FindLine(std::string_view text, std::string_view key)
{
    while (!text.empty()) {
        if (auto const line = TakeLine(text); line.starts_with(key))
            return line.substr(key.size());
    }
    return std::nullopt;
}

/// One entry of a list such as "width=1920; interlace". A bare key has an empty value.
struct Parameter_t {
    std::string_view key;
    std::string_view value;
};

inline Parameter_t TakeParameter(std::string_view& list)
{
    auto entry = TakeUntil(list, ";");
    auto const key = TakeUntil(entry, "=");
    return {Trim(key), Trim(entry)};
}

inline std::optional<std::string_view> FindParameter(std::string_view list, std::string_view key)
{
    while (!list.empty()) {
        if (auto const parameter = TakeParameter(list); parameter.key == key)
            return parameter.value;
    }
    return std::nullopt;
}

} // namespace Vyr::SdpText
