#pragma once

#include <qen/Export.h>

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>

namespace Qen {

/// Prints a binary structure with one line per named field, and no line end after the last:
///
///     Section_t
///        table_id: 66 (0x42)
///
/// The stream's formatting state is left as it was; only its `uppercase` flag is heeded.
class QEN_API CFieldPrinter {
public:
    static constexpr size_t INDENT_STEP = 3;

    /// `indent` is that of the structure's name; its fields stand one step further in.
    explicit CFieldPrinter(std::ostream& stream, size_t indent = 0) : m_Stream(stream), m_Indent(indent) {}

    /// At indent 0 this begins the printout, so no line end comes before it.
    void Name(std::string_view name) const;
    /// The hexadecimal form is filled to bits / 4 digits.
    void Field(std::string_view name, uint64_t value, unsigned bits) const;
    /// One byte prints as a field, several as "uint8_t[n]", none not at all.
    void Bytes(std::string_view name, std::span<unsigned char const> bytes) const;
    void Text(std::string_view name, std::string_view text) const;

    /// Prints "name:" and returns the printer for that member's fields.
    CFieldPrinter Member(std::string_view name) const;
    /// The printer for a nested structure that prints its own name.
    CFieldPrinter Nested() const { return CFieldPrinter(m_Stream, m_Indent + INDENT_STEP); }

private:
    void Line(size_t indent, std::string_view text) const;

    std::ostream& m_Stream;
    size_t m_Indent;
};

} // namespace Qen
