/*
 * Walks the headers of one access unit and hands out those of a wanted type. Each lookup goes
 * through FindHeader, which tests a header through a short-lived view and returns its index;
 * GetHeaderByIndex then cuts a slice of the unit's data for the caller. Offsets and limits of the
 * unit define where a header begins and ends.
 */
#include <vyr/es/mpeg2/Mpeg2VideoAu.h>

#include <algorithm>

namespace Vyr {

using ScValue_e = Mpeg2VideoHeader::ScValue_e;
using ExtensionType_e = Mpeg2VideoHeader::ExtensionType_e;

ScValue_e Mpeg2VideoHeader::GetScValueFromValueByte(unsigned char value)
{
    // A slice start code carries its position in the value, so everything strictly between Picture
    // and Reserved is one type: 0x05 gives Slice. Values above System fold into System.
    auto const type = static_cast<ScValue_e>(value);
    return type > ScValue_e::Picture && type < ScValue_e::Reserved ? ScValue_e::Slice
                                                                   : std::min(type, ScValue_e::System);
}

ScValue_e Mpeg2VideoHeader::GetStartCodeValue() const
{
    // Data too short to hold a start code counts as Reserved; otherwise the last byte of the start
    // code decides.
    return m_Data.size() < START_CODE_SIZE ? ScValue_e::Reserved : GetScValueFromValueByte(m_Data[START_CODE_SIZE - 1]);
}

ExtensionType_e Mpeg2VideoHeader::GetExtensionStartCodeIdentifier() const
{
    constexpr auto RESERVED_IN_RANGE = static_cast<ExtensionType_e>(6);
    if (GetStartCodeValue() != ScValue_e::Extension)
        return ExtensionType_e::NotAnExtension;
    // The identifier is the upper half of the byte after the start code, so 0x8F gives 8. A
    // missing byte reads as 0.
    auto const type = static_cast<ExtensionType_e>(m_Data.size() > START_CODE_SIZE ? m_Data[START_CODE_SIZE] >> 4 : 0);
    return type == RESERVED_IN_RANGE || type > ExtensionType_e::ItuT ? ExtensionType_e::Reserved : type;
}

/// The index of the header, or the count when there is none.
template <typename Predicate>
size_t Mpeg2VideoAu::FindHeader(size_t from, Predicate isWanted) const
{
    for (size_t index = from; index < GetHeaderCount(); ++index) {
        size_t const begin = GetOffset(index);
        // Empty ranges are passed over, so an index found here can be cut by GetHeaderByIndex.
        size_t const limit = GetLimit(index);
        // A view that owns nothing spares every slice of the picture two atomic operations.
        if (begin < limit && isWanted(Mpeg2VideoHeader(ByteSlice(GetData().data() + begin, limit - begin))))
            return index;
    }
    return GetHeaderCount();
}

size_t Mpeg2VideoAu::FindHeaderByType(size_t from, ScValue_e type) const
{
    return FindHeader(from, [type](Mpeg2VideoHeader const& header) { return header.GetStartCodeValue() == type; });
}

bool Mpeg2VideoAu::GetHeaderByIndex(size_t index, Mpeg2VideoHeader& header) const
{
    // The header count, which stands for "not found", arrives here too and must give an empty
    // range. The caller's header is then left untouched.
    size_t const begin = GetOffset(index);
    if (begin >= GetLimit(index))
        return false;
    header = Mpeg2VideoHeader(GetData().Sub(begin, GetLimit(index) - begin));
    return true;
}

bool Mpeg2VideoAu::GetHeaderByType(ScValue_e type, std::vector<Mpeg2VideoHeader>& headers) const
{
    // Found headers are appended, so only growth beyond the entries already there counts as
    // success.
    size_t const before = headers.size();
    for (size_t i = FindHeaderByType(0, type); i < GetHeaderCount(); i = FindHeaderByType(i + 1, type))
        GetHeaderByIndex(i, headers.emplace_back());
    return headers.size() > before;
}

bool Mpeg2VideoAu::GetFirstHeaderByType(ScValue_e type, Mpeg2VideoHeader& header) const
{
    return GetHeaderByIndex(FindHeaderByType(0, type), header);
}

bool Mpeg2VideoAu::GetExtensionByType(ExtensionType_e type, Mpeg2VideoHeader& header) const
{
    auto const isWanted = [type](Mpeg2VideoHeader const& candidate) {
        return candidate.GetStartCodeValue() == ScValue_e::Extension &&
               candidate.GetExtensionStartCodeIdentifier() == type;
    };
    return GetHeaderByIndex(FindHeader(0, isWanted), header);
}

bool Mpeg2VideoAu::GetFirstHeaderSlice(Mpeg2VideoHeader& header) const
{
    return GetFirstHeaderByType(ScValue_e::Slice, header);
}

} // namespace Vyr
