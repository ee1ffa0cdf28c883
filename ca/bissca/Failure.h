#pragma once

#include <qen/Log.h>
#include <qen/Str.h>

namespace Vyr {

/// Logs why an operation fails, and gives false: `Failure const fail{__func__}; ... return fail("No %s.", what);`
struct Failure {
    struct Text {
        Text(char const* text, int sourceLine = __builtin_LINE()) : format(text), line(sourceLine) {}

        char const* format;
        int line;
    };

    bool operator()(Text text) const
    {
        Qen::MyPrintf("%s()-%d: %s", operation, text.line, text.format);
        return false;
    }

    template <typename... Args>
    bool operator()(Text text, Args... args) const
    {
        return (*this)({Qen::Str::Format(text.format, args...).c_str(), text.line});
    }

    char const* operation;
};

} // namespace Vyr
