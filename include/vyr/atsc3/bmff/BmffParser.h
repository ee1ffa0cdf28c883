#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <set>
#include <string>
#include <vector>

namespace Vyr {

/// Reads from a fragmented MP4 segment (ISO/IEC 14496-12 and 23001-7) what it takes to cut and decrypt its samples.
///
/// Each operation walks the boxes of its input by their sizes, from its first byte, into the boxes that hold the ones
/// it reads, and reads those wherever it meets them; a later box overrides an earlier one. A box that runs past its
/// parent ends the parent. The walk of what describes a segment ends at its mdat box. Results stay until they are
/// overridden or Reset. An input of fewer than four bytes is refused with a log line. One thread at a time.
class VYR_API BmffParser {
public:
    enum class CodecType_e : uint32_t { None, Aac, Ac4, Hevc };

    /// What the track run does not give is 0.
    struct TrunSample_t {
        uint8_t version = 0;
        uint32_t duration = 0;
        uint32_t size = 0;
        uint32_t flags = 0;
        uint32_t compositionOffset = 0;      ///< of version 0
        int32_t signedCompositionOffset = 0; ///< of later versions
    };

    struct SaizSample_t {
        uint8_t infoSize = 0;
    };

    struct SencSubsample_t {
        uint16_t clearBytes = 0;
        uint32_t protectedBytes = 0;
    };

    struct SencSample_t {
        std::vector<unsigned char> iv; ///< 16 bytes, or none
        uint16_t subsampleCount = 0;
        std::vector<SencSubsample_t> subsamples;
    };

    /// Forgets all results, for the next segment.
    void Reset() { *this = {}; }
    void ResetTimescale() { m_TrackTimescale = m_SidxTimescale = 0; }

    /// True for an ftyp box with a legal compatible brand. This search alone covers the whole input.
    bool ParseFtypBox(ByteSlice const& data);
    static bool IsBrandLegal(std::set<unsigned int> const& brands);

    // These tell whether they found their box. The encryption defaults come first: senc cannot be read without them.

    bool ParseTencBox(ByteSlice const& data);
    /// The seig entry of an sgpd box, which from then on prevails over tenc.
    bool ParseSeigBox(ByteSlice const& data);
    /// Both also read saiz, senc and pssh boxes, and count them as found.
    bool ParseMoovBox(ByteSlice const& data);
    bool ParseMoofBox(ByteSlice const& data);
    bool ParseSidxBox(ByteSlice const& data);
    /// Only tells whether there is an mehd or trex box.
    bool ParseMvexBox(ByteSlice const& data);

    // These take a slice that starts with the box, and shorten it to the box.

    void ParsePsshBox(ByteSlice& box);
    void ParseSaizBox(ByteSlice& box);
    void ParseSencBox(ByteSlice& box);

    bool FindMdatBox(ByteSlice const& data) const;
    /// The same for an input that grows: the walk starts at `position`, where a box starts, and leaves it at the mdat
    /// box, or at the first box that the input does not yet hold whole.
    bool FindMdatBox(ByteSlice const& data, size_t& position) const;
    /// As much of the first mdat box's payload as the input holds. Clears both timescales.
    ByteSlice ExtractMdatBox(ByteSlice const& data);

    /// False for a sound, video or hint track.
    bool MayBeTimedText() const;
    /// True when the track may be timed text and the data holds a tt element.
    bool FindSmpteTt(ByteSlice const& data) const;

    std::set<unsigned int> const& GetFileCompatibleBrands() const { return m_Brands; }
    /// Of the payload, as announced. A box that runs to the end of its file gives the largest value.
    uint32_t GetMediaDataBoxSize() const { return m_MdatSize; }
    /// Points into the input of ExtractMdatBox.
    unsigned char const* GetMdatData() const { return m_MdatData; }
    std::vector<TrunSample_t> const& GetTrunSampleVec() const { return m_TrunSamples; }
    std::vector<SencSample_t> const& GetSencSampleVec() const { return m_SencSamples; }
    CodecType_e GetCodecType() const { return m_CodecType; }
    /// In the timescale of the sidx box.
    uint64_t GetEarlistPts() const { return m_EarliestPresentationTime; }
    /// That of the sidx box if there is one, otherwise the track's.
    uint32_t GetTimescale() const { return m_SidxTimescale != 0 ? m_SidxTimescale : m_TrackTimescale; }
    /// The unit of the decode time and of the samples' times: the track's if there is one.
    uint32_t GetSampleTimescale() const { return m_TrackTimescale != 0 ? m_TrackTimescale : m_SidxTimescale; }
    uint64_t GetMediaDecodeTime() const { return m_DecodeTime; }
    /// From the tfhd box, or else from the first trex box.
    uint32_t GetDefaultAuDuration() const { return m_DefaultDuration; }
    uint32_t GetAudioSampleRate() const { return m_SampleRate; }
    uint16_t GetChannelCount() const { return m_ChannelCount; }
    /// The HEVC parameter sets in the order VPS, SPS, PPS, each behind a four-byte length.
    ByteSlice const& GetNalUnits() const { return m_ParameterSets; }
    /// The whole pssh box.
    std::string const& GetPsshInitData() const { return m_Pssh; }
    std::vector<unsigned char> const& GetSubsampleKeyId() const { return m_KeyId; }

private:
    struct Box_t;
    struct Walk_t;

    std::set<unsigned int> m_Brands;
    uint32_t m_MdatSize = 0;
    unsigned char const* m_MdatData = nullptr;
    std::vector<TrunSample_t> m_TrunSamples;
    std::vector<SaizSample_t> m_SaizSamples;
    std::vector<SencSample_t> m_SencSamples;
    CodecType_e m_CodecType = CodecType_e::None;
    uint32_t m_HandlerType = 0;
    uint64_t m_EarliestPresentationTime = 0;
    uint64_t m_DecodeTime = 0;
    uint32_t m_TrackTimescale = 0;
    uint32_t m_SidxTimescale = 0;
    uint32_t m_DefaultDuration = 0;
    uint32_t m_SampleRate = 0;
    uint16_t m_ChannelCount = 0;
    ByteSlice m_ParameterSets;
    std::string m_Pssh;
    std::vector<unsigned char> m_KeyId;
    uint8_t m_IvSize = 0;
    bool m_IsSeigSeen = false;
};

} // namespace Vyr
