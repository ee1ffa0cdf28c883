/*
 * Turns printf-style arguments into a string, on the stack when the text is short.
 */
#include <qen/Str.h>

#include <cstdio>

namespace Qen::Str {

std::string Format(char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatV(format, arguments);
    va_end(arguments);
    return text;
}

std::string FormatV(char const* format, va_list arguments)
{
    va_list again;
    // The first pass uses up the arguments, so a second needs its own copy.
    va_copy(again, arguments);
    char buffer[256];
    int const result = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    size_t const length = result > 0 ? static_cast<size_t>(result) : 0;

    std::string text;
    // 255 characters still fit beside the terminating NUL; 256 are formatted again.
    if (length < sizeof buffer) {
        text.assign(buffer, length);
    } else {
        text.resize(length);
        std::vsnprintf(text.data(), length + 1, format, again);
    }
    va_end(again);
    return text;
}

} // namespace Qen::Str
