#pragma once

#include <vyr/Export.h>
#include <vyr/es/aac/SbrHeader.h>

#include <cstddef>
#include <cstdint>

namespace Vyr {

class BitstreamReader;

/// sampling_frequency_index of ISO/IEC 14496-3.
enum class AacSamplingFrequencyIndex_e : uint32_t {
    Hz96000,
    Hz88200,
    Hz64000,
    Hz48000,
    Hz44100,
    Hz32000,
    Hz24000,
    Hz22050,
    Hz16000,
    Hz12000,
    Hz11025,
    Hz8000,
    Hz7350,
    Escape = 15, ///< The rate follows as a number.
};

/// The summary of a program_config_element().
struct VYR_API ProgramConfigElement_t {
    uint32_t samplingFrequencyIndex = 0;
    size_t frontChannelElements = 0;
    size_t sideChannelElements = 0;
    size_t backChannelElements = 0;
    size_t lfeChannelElements = 0;

    /// Leaves the reader behind the element's comment field; false when the data ends before that.
    bool Parse(BitstreamReader& reader);

    bool operator==(ProgramConfigElement_t const&) const = default;
};

/// Walks a raw_data_block() of 1024 samples to its end, without decoding audio, to learn whether it carries spectral
/// band replication (SBR) and parametric stereo (PS), which no transport header reliably tells.
///
/// An object that walks several blocks accumulates the SBR flag and the element counts.
class VYR_API AacRawDataBlock {
public:
    /// True when the END element was reached or the data ran out between two elements; the reader is then
    /// byte-aligned. After a failure it stands where the walk stopped. `sbrHeader` is the stream's, and is updated.
    bool Parse(BitstreamReader& reader, AacSamplingFrequencyIndex_e index, SbrHeader_t& sbrHeader);

    bool HasSbr() const { return m_HasSbr; }
    /// As the last SBR payload had it.
    bool HasPs() const { return m_HasPs; }
    size_t GetSingleChannelElementCount() const { return m_SingleChannelElements; }
    size_t GetChannelPairElementCount() const { return m_ChannelPairElements; }
    /// The last one walked; all zero when there was none.
    ProgramConfigElement_t GetProgramConfigElement() const { return m_ProgramConfigElement; }

private:
    class Walker;

    bool m_HasSbr = false;
    bool m_HasPs = false;
    size_t m_SingleChannelElements = 0;
    size_t m_ChannelPairElements = 0;
    ProgramConfigElement_t m_ProgramConfigElement;
};

} // namespace Vyr
