#include <vyr/ts/descriptor/SubtitleDescriptors.h>

#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {
namespace {

std::string LanguageToString(uint32_t code)
{
    char const text[] = {char(code >> 16), char(code >> 8), char(code), '\0'};
    return text;
}

} // namespace

bool DvbSubtitlesDescriptor::Parse()
{
    constexpr size_t ENTRY_SIZE = 8;
    FieldReader reader(m_Descriptor.GetContents());
    if (reader.BytesLeft() < ENTRY_SIZE)
        return false;
    m_LanguageCode = reader.U24();
    m_SubtitleType = reader.U8();
    m_CompositionPageId = reader.U16();
    m_AncillaryPageId = reader.U16();
    return true;
}

std::string DvbSubtitlesDescriptor::GetLanguageCodeString() const
{
    return LanguageToString(m_LanguageCode);
}

bool TeletextDescriptor::Parse()
{
    constexpr size_t ENTRY_SIZE = 5;
    FieldReader reader(m_Descriptor.GetContents());
    if (reader.BytesLeft() < ENTRY_SIZE)
        return false;
    while (reader.BytesLeft() >= ENTRY_SIZE) {
        TeletextInfo_t& page = m_Pages.emplace_back();
        page.languageCode = reader.U24();
        page.teletextType = reader.Bits(5);
        page.magazineNumber = reader.Bits(3);
        page.pageNumber = reader.U8();
    }
    return true;
}

std::string TeletextDescriptor::GetLanguageCodeString(size_t index) const
{
    return LanguageToString(GetLanguageCode(index));
}

uint32_t TeletextDescriptor::GetMagazineNumber(size_t index) const
{
    if (index >= m_Pages.size())
        return 0;
    uint32_t const magazine = m_Pages[index].magazineNumber;
    return magazine == 0 ? 8 : magazine;
}

} // namespace Vyr
