/*
 * Declares printf-style formatting that returns its result as a std::string.
 */
#pragma once

#include <qen/Export.h>

#include <cstdarg>
#include <string>

namespace Qen::Str {

QEN_API std::string Format(char const* format, ...) __attribute__((format(printf, 1, 2)));
// The 0 makes the compiler check only the format string, not the arguments.
QEN_API std::string FormatV(char const* format, va_list arguments) __attribute__((format(printf, 1, 0)));

} // namespace Qen::Str
