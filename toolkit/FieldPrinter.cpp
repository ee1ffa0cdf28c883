/*
 * Prints named values as an indented tree on a stream. Each line brings its line break in front,
 * so the output ends without one, and Member returns a printer for the level below.
 */
#include <qen/FieldPrinter.h>

#include <qen/Str.h>

#include <cinttypes>
#include <ostream>

namespace Qen {

void CFieldPrinter::Name(std::string_view name) const
{
    // The outermost name goes where the stream stands, without a line break.
    if (m_Indent == 0)
        m_Stream.write(name.data(), static_cast<std::streamsize>(name.size()));
    else
        Line(m_Indent, name);
}

void CFieldPrinter::Field(std::string_view name, uint64_t value, unsigned bits) const
{
    bool const uppercase = m_Stream.flags() & std::ios::uppercase;
    // Four bits make one hex digit: 255 in 16 bits prints as 255 (0x00ff).
    Text(name, Str::Format(uppercase ? "%" PRIu64 " (0x%0*" PRIX64 ")" : "%" PRIu64 " (0x%0*" PRIx64 ")", value,
                           static_cast<int>(bits / 4), value));
}

void CFieldPrinter::Bytes(std::string_view name, std::span<unsigned char const> bytes) const
{
    // A single byte is shown by value, a longer run by its size, and an empty one not at all.
    if (bytes.size() == 1)
        Field(name, bytes[0], 8);
    else if (!bytes.empty())
        Text(name, Str::Format("uint8_t[%zu]", bytes.size()));
}

void CFieldPrinter::Text(std::string_view name, std::string_view text) const
{
    Line(m_Indent + INDENT_STEP, std::string(name).append(": ").append(text));
}

CFieldPrinter CFieldPrinter::Member(std::string_view name) const
{
    Line(m_Indent + INDENT_STEP, std::string(name).append(":"));
    return Nested();
}

void CFieldPrinter::Line(size_t indent, std::string_view text) const
{
    std::string const line = std::string("\n").append(indent, ' ').append(text);
    // An unformatted write, which a field width left set on the stream can't pad.
    m_Stream.write(line.data(), std::ssize(line));
}

} // namespace Qen
