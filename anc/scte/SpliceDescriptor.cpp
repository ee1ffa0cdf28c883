/*
 * Splits one splice descriptor into tag, length, identifier and private bytes. Read() does the
 * splitting anew for each getter and clips each run of bytes to what is present, so a
 * descriptor_length larger than the data gives shorter runs, not a failure.
 */
#include <vyr/anc/scte/SpliceDescriptor.h>

#include <qen/FieldPrinter.h>
#include <vyr/foundation/bits/FieldReader.h>

#include <algorithm>
#include <string>

namespace Vyr {
namespace {

/// The runs of bytes hold as much as there is of them.
struct DescriptorFields_t {
    uint8_t tag = 0;
    uint8_t length = 0;
    ByteView body;
    ByteView identifier;
    ByteView privateBytes;
};

// SCTE 35, splice_descriptor()
DescriptorFields_t Read(ByteView bytes)
{
    FieldReader reader(bytes);
    DescriptorFields_t fields;
    fields.tag = reader.U8();
    fields.length = reader.U8();
    // The declared length is kept as read, while the body is clipped: length 20 with 12 bytes left
    // leaves fields.length at 20 and a body of 12.
    fields.body = reader.Bytes(std::min<size_t>(fields.length, reader.BytesLeft()));
    // A body shorter than the identifier goes wholly to it, and privateBytes is then empty.
    fields.identifier = fields.body.first(std::min(SpliceDescriptor::IDENTIFIER_SIZE, fields.body.size()));
    fields.privateBytes = fields.body.subspan(fields.identifier.size());
    return fields;
}

} // namespace

uint8_t SpliceDescriptor::GetTag() const
{
    return Read(GetData()).tag;
}

ByteSlice SpliceDescriptor::GetIdentifier() const
{
    return GetData().Sub(HEADER_SIZE, Read(GetData()).identifier.size());
}

size_t SpliceDescriptor::GetBfsLength() const
{
    // Counts the header too, and never exceeds the bytes held even if descriptor_length claims
    // more.
    return std::min(HEADER_SIZE + Read(GetData()).length, GetData().size());
}

std::vector<unsigned char> SpliceDescriptor::GetPrivateData() const
{
    ByteView const bytes = Read(GetData()).privateBytes;
    return {bytes.begin(), bytes.end()};
}

uint8_t const* SpliceDescriptor::GetDataPtr() const
{
    // Points into the descriptor's bytes, unlike GetPrivateData(), which copies them. Use it
    // together with GetDataLength() and only while those bytes live.
    return Read(GetData()).privateBytes.data();
}

size_t SpliceDescriptor::GetDataLength() const
{
    return Read(GetData()).privateBytes.size();
}

void SpliceDescriptor::Format(std::ostream& stream) const
{
    SpliceDescriptor_t{GetData()}.Format(stream, true, 0);
}

void SpliceDescriptor::SpliceDescriptor_t::Format(std::ostream& stream, bool printName, size_t indent) const
{
    Qen::CFieldPrinter const printer(stream, indent);
    if (printName)
        printer.Name("SpliceDescriptor_t");
    // Without a whole header there is nothing to print but the name.
    if (bytes.size() < HEADER_SIZE)
        return;

    auto const fields = Read(bytes);
    auto const generic = printer.Nested();
    generic.Name("Descriptor_t");
    generic.Field("descriptor_tag", fields.tag, 8);
    generic.Field("descriptor_length", fields.length, 8);
    // The body still includes the identifier, so its bytes show up here and again as text below;
    // the second private_byte run starts after them.
    generic.Bytes("private_byte", fields.body);
    printer.Text("identifier", '"' + std::string(AsText(fields.identifier)) + '"');
    printer.Bytes("private_byte", fields.privateBytes);
}

} // namespace Vyr
