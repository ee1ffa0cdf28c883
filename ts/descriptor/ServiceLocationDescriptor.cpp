#include <vyr/ts/descriptor/ServiceLocationDescriptor.h>

#include "ts/descriptor/TooSmall.h"

#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr size_t FIXED_SIZE = 3;
constexpr size_t ELEMENT_SIZE = 6;
constexpr size_t LANGUAGE_SIZE = 3;
constexpr size_t MAX_ELEMENTS = (Descriptor::MAX_LENGTH - FIXED_SIZE) / ELEMENT_SIZE;

} // namespace

bool ServiceLocationDescriptor::Parse()
{
    if (GetLength() < FIXED_SIZE)
        return RefuseTooSmall(__LINE__, GetSize());

    FieldReader reader(GetContents());
    reader.Skip(3); // reserved
    m_PcrPid = reader.Bits(13);
    for (unsigned elements = reader.U8(); elements != 0; --elements) {
        StreamInfo_t stream;
        stream.streamType = StreamType_e(reader.U8());
        reader.Skip(3); // reserved
        stream.pid = reader.Bits(13);
        stream.language = ByteSlice::CopyOf(reader.Bytes(LANGUAGE_SIZE));
        if (!reader.Ok())
            return RefuseTooSmall(__LINE__, GetSize());
        AddStream(stream);
    }
    return true;
}

Descriptor ServiceLocationDescriptor::CreateDescriptor() const
{
    size_t const elements = std::min(m_Streams.size(), MAX_ELEMENTS);
    FieldWriter writer;
    writer.Reserved(3);
    writer.Bits(m_PcrPid, 13);
    writer.U8(elements);
    for (size_t index = 0; index < elements; ++index) {
        StreamInfo_t const& stream = m_Streams[index];
        writer.U8(uint8_t(stream.streamType));
        writer.Reserved(3);
        writer.Bits(stream.pid, 13);
        for (size_t i = 0; i < LANGUAGE_SIZE; ++i)
            writer.U8(i < stream.language.size() ? stream.language[i] : 0);
    }
    return Descriptor(DescriptorTag::SERVICE_LOCATION, writer.View());
}

ServiceLocationDescriptor::StreamInfo_t ServiceLocationDescriptor::GetStreamInfo(size_t index) const
{
    return index < m_Streams.size() ? m_Streams[index] : StreamInfo_t();
}

void ServiceLocationDescriptor::SetStreamType(size_t index, StreamType_e type)
{
    if (index < m_Streams.size())
        m_Streams[index].streamType = type;
}

void ServiceLocationDescriptor::SetStreamPid(size_t index, uint16_t pid)
{
    if (index < m_Streams.size())
        m_Streams[index].pid = pid;
}

void ServiceLocationDescriptor::SetStreamIso639LanguageCode(size_t index, ByteSlice const& language)
{
    if (index < m_Streams.size())
        m_Streams[index].language = language;
}

void ServiceLocationDescriptor::InsertStream(StreamInfo_t const& stream, size_t index)
{
    m_Streams.insert(m_Streams.begin() + ptrdiff_t(std::min(index, m_Streams.size())), stream);
}

} // namespace Vyr
