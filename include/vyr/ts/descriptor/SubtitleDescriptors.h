#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>

#include <string>
#include <vector>

namespace Vyr {

/// The first entry of a subtitling_descriptor (ETSI EN 300 468, 6.2.41).
class VYR_API DvbSubtitlesDescriptor {
public:
    DvbSubtitlesDescriptor() = default;
    /// Views the descriptor's bytes; call Parse to read them.
    explicit DvbSubtitlesDescriptor(Descriptor const& descriptor) : m_Descriptor(descriptor) {}
    virtual ~DvbSubtitlesDescriptor() = default;

    bool Parse();

    /// The three ISO 639 characters as a big-endian number.
    uint32_t GetLanguageCode() const { return m_LanguageCode; }
    std::string GetLanguageCodeString() const;
    uint32_t GetSubtitleType() const { return m_SubtitleType; }
    uint32_t GetCompositionPageId() const { return m_CompositionPageId; }
    uint32_t GetAncillaryPageId() const { return m_AncillaryPageId; }

private:
    Descriptor m_Descriptor;
    uint32_t m_LanguageCode = 0;
    uint32_t m_SubtitleType = 0;
    uint32_t m_CompositionPageId = 0;
    uint32_t m_AncillaryPageId = 0;
};

/// teletext_descriptor (ETSI EN 300 468, 6.2.43). For an index out of range the getters give 0 or nothing.
class VYR_API TeletextDescriptor {
public:
    struct TeletextInfo_t {
        uint32_t languageCode = 0;
        uint32_t teletextType = 0;
        uint32_t magazineNumber = 0;
        uint32_t pageNumber = 0;
    };

    TeletextDescriptor() = default;
    /// Views the descriptor's bytes; call Parse to read them.
    explicit TeletextDescriptor(Descriptor const& descriptor) : m_Descriptor(descriptor) {}

    /// Appends the descriptor's whole entries; false when it has none.
    bool Parse();

    size_t GetPagesCount() const { return m_Pages.size(); }
    /// The three ISO 639 characters as a big-endian number.
    uint32_t GetLanguageCode(size_t index) const { return GetPage(index).languageCode; }
    std::string GetLanguageCodeString(size_t index) const;
    uint32_t GetTeletextType(size_t index) const { return GetPage(index).teletextType; }
    /// 1 to 8.
    uint32_t GetMagazineNumber(size_t index) const;
    /// Two BCD digits.
    uint32_t GetPageNumber(size_t index) const { return GetPage(index).pageNumber; }

private:
    TeletextInfo_t GetPage(size_t index) const { return index < m_Pages.size() ? m_Pages[index] : TeletextInfo_t(); }

    Descriptor m_Descriptor;
    std::vector<TeletextInfo_t> m_Pages;
};

} // namespace Vyr
