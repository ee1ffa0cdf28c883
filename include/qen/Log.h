#pragma once

#include <qen/Functor.h>

#include <string_view>

namespace Qen {

/// Logs one line, whether or not the text ends in a line feed. Callable from any thread.
QEN_API void MyPrintf(char const* format, ...) __attribute__((format(printf, 1, 2)));

/// Receives each line without its line end, one at a time, on the thread that logs it.
using LogSink = CFunctor<void(std::string_view)>;

/// An empty functor restores standard error. Returns the previous sink, which is no longer being called.
QEN_API LogSink SetLogSink(LogSink sink);

} // namespace Qen
