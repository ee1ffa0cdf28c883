/*
 * Formats a message and hands it as a single line to the installed sink, or to stderr while there
 * is none. One recursive mutex stays held during the sink call, so lines do not interleave and a
 * sink may itself log.
 */
#include <qen/Log.h>

#include <qen/Str.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace Qen {
namespace {

struct Log_t {
    std::recursive_mutex mutex;
    LogSink sink;
};

/// Never destroyed, since destructors of static objects log too.
Log_t& GetLog()
{
    static auto& log = *new Log_t;
    return log;
}

void WriteLine(std::string line)
{
    // A line of nothing but line ends becomes empty: npos + 1 wraps to 0.
    line.erase(line.find_last_not_of("\r\n") + 1);
    Log_t& log = GetLog();
    std::lock_guard const lock(log.mutex);
    if (log.sink)
        log.sink(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

void MyPrintf(char const* format, ...)
{
    int const callersErrno = errno;
    va_list arguments;
    va_start(arguments, format);
    std::string line = Str::FormatV(format, arguments);
    va_end(arguments);
    WriteLine(std::move(line));
    errno = callersErrno;
}

LogSink SetLogSink(LogSink sink)
{
    Log_t& log = GetLog();
    std::lock_guard const lock(log.mutex);
    return std::exchange(log.sink, std::move(sink));
}

} // namespace Qen
