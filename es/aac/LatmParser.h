#pragma once

#include "es/aac/SyntaxWalker.h"

#include <vyr/es/aac/Loas.h>

namespace Vyr::Aac {

inline constexpr auto EXPLICIT_FREQUENCY_INDEX = static_cast<uint32_t>(AacSamplingFrequencyIndex_e::Escape);

/// Unsignalled SBR is looked for only under the core rate that broadcasts use with it.
inline bool IsPayloadWalked(LoasFrame::AudioMuxElement_t const& element)
{
    return element.samplingFrequencyIndex == static_cast<uint32_t>(AacSamplingFrequencyIndex_e::Hz24000) &&
           element.audioMuxVersionA == 0;
}

/// Reads one AudioMuxElement(1) (ISO/IEC 14496-3, 1.7.3) with its AudioSpecificConfig() (1.6.2).
class LatmParser : SyntaxWalker {
public:
    LatmParser(BitstreamReader& reader, LoasFrame::AudioMuxElement_t& element)
        : SyntaxWalker(reader, "Loas remain bits too small."), m_Element(element)
    {}

    bool ParseAudioMuxElement(SbrHeader_t& sbrHeader);

private:
    bool ParseStreamMuxConfig();
    bool ParseFraming(bool audioMuxVersion, char const* operation = __builtin_FUNCTION());
    bool ParseAudioSpecificConfig();
    bool ParseAudioObjectType();
    bool ParseGaSpecificConfig();
    bool SkipErrorProtectionSpecificConfig();
    bool ParsePayloadLengthInfo();
    bool ParsePayloadMux(SbrHeader_t& sbrHeader);
    uint32_t LatmGetValue();
    /// Logs the name of the structure when GetBytesRemaining is below `minimum`.
    bool HasBytes(size_t minimum, char const* structure) const;

    LoasFrame::AudioMuxElement_t& m_Element;
};

} // namespace Vyr::Aac
