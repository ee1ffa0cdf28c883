#pragma once

#include <vyr/Export.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vyr {

struct PictureInfo_t;

/// One session description (RFC 4566) of SMPTE ST 2110 streams, with its text writer and reader.
///
/// A plain value without a lock. Numbers are held as text and written unchanged; nothing is validated or escaped.
/// An `Unknown` enumerator stands for a word that is absent or outside the vocabulary: the writer leaves out the
/// parameter, or the line, that would need it.
class VYR_API Sdp {
public:
    enum class AddressType_e : uint32_t { Ip4, Ip6 };
    enum class GroupType_e : uint32_t { Duplicate, None = UINT32_MAX };
    /// The SMPTE ST 2022-7 leg that a stream record belongs to.
    enum class MidType_e : uint32_t { Primary, Secondary, None = UINT32_MAX };
    enum class MediaAttributes_e : uint32_t { SourceFilter, Rtpmap, Fmtp, TsRefClk, MediaClk, Ptime };
    enum class RefClockType_e : uint32_t { Ptp, LocalMac, Unknown };

    // SMPTE ST 2110-20 and -21
    enum class Sampling_e : uint32_t {
        YCbCr444,
        YCbCr422,
        YCbCr420,
        ClYCbCr444,
        ClYCbCr422,
        ClYCbCr420,
        ICtCp444,
        ICtCp422,
        ICtCp420,
        Rgb,
        Xyz,
        Key,
        Unknown
    };
    enum class Tcs_e : uint32_t {
        Sdr,
        Pq,
        Hlg,
        Linear,
        Bt2100LinPq,
        Bt2100LinHlg,
        St2065_1,
        St428_1,
        Density,
        Unspecified,
        Unknown
    };
    enum class Colorimetry_e : uint32_t {
        Bt601,
        Bt709,
        Bt2020,
        St2065_1,
        St2065_3,
        Unspecified,
        Xyz,
        Unknown,
        None = UINT32_MAX
    };
    enum class PackingMode_e : uint32_t { General, Block, Unknown };
    enum class SenderType_e : uint32_t { Narrow, NarrowLinear, Wide, Unknown };

    // SMPTE ST 2110-30
    enum class AudioEncoding_e : uint32_t { L16, L24, Unknown };
    enum class AudioSamplingRate_e : uint32_t { Hz44100, Hz48000, Hz96000, Unknown };
    enum class AudioChannelCount_e : uint32_t {
        Ch1,
        Ch2,
        Ch4,
        Ch6,
        Ch8,
        Ch10,
        Ch12,
        Ch14,
        Ch16,
        Ch24,
        Omitted,
        Unknown
    };
    enum class AudioChannelSymbol_e : uint32_t {
        Mono,
        DualMono,
        Stereo,
        MatrixStereo,
        Surround51,
        Surround71,
        Surround222,
        SdiGroup,
        Undefined,
        Unknown
    };
    enum class AudioPacketTime_e : uint32_t { Us125, Us250, Us333, Ms1, Ms4, Unknown };

    struct SessionInfo_t {
        std::string userName = "-";
        std::string sessionId;
        std::string sessionVersion = "0";
        /// Also the address type of every connection and source-filter line.
        AddressType_e addressType = AddressType_e::Ip4;
        std::string originAddress;
        std::string sessionName = "-";
        std::string information;
        std::string startTime = "0";
        std::string stopTime = "0";
        GroupType_e groupType = GroupType_e::None;
        /// For the host's own use: copied and compared, but neither written nor read.
        std::vector<std::string> texts;

        bool operator==(SessionInfo_t const&) const = default;
    };

    /// What one leg of a stream has, whatever it carries.
    struct StreamInfo_t {
        std::string port;
        std::string payloadType;
        std::string connectionAddress;
        std::string ttl;
        /// The sender that the source filter admits.
        std::string sourceAddress;
        RefClockType_e refClockType = RefClockType_e::Unknown;
        std::string refClock;
        /// Empty means "direct=0".
        std::string mediaClock;
        MidType_e midType = MidType_e::Primary;
        /// The "a=" lines that the stream has, in the order in which they are written.
        std::vector<MediaAttributes_e> attributes;

        bool operator==(StreamInfo_t const&) const = default;
    };

    /// From `interlace` on, an empty text leaves its parameter out.
    struct VYR_API VideoInfo_t : StreamInfo_t {
        Sampling_e sampling = Sampling_e::Unknown;
        std::string depth;
        std::string width;
        std::string height;
        std::string exactFrameRate;
        Colorimetry_e colorimetry = Colorimetry_e::None;
        Tcs_e tcs = Tcs_e::Unknown;
        PackingMode_e packingMode = PackingMode_e::Unknown;
        SenderType_e senderType = SenderType_e::Unknown;
        std::string interlace; ///< any text writes the bare "interlace"
        std::string segmented;
        std::string maxUdp;
        std::string par;
        std::string ipmx; ///< any text writes the bare "IPMX"
        std::string measuredPixClk;
        std::string vTotal;
        std::string hTotal;

        /// Disregards `ipmx`, `measuredPixClk` and `senderType`.
        bool operator==(VideoInfo_t const& other) const;
    };

    struct AudioInfo_t : StreamInfo_t {
        AudioEncoding_e encoding = AudioEncoding_e::Unknown;
        AudioSamplingRate_e samplingRate = AudioSamplingRate_e::Unknown;
        AudioChannelCount_e channelCount = AudioChannelCount_e::Omitted;
        std::vector<AudioChannelSymbol_e> channelOrder;
        /// Follows every "U" of the channel order, as in "U02".
        std::string undefinedGroupSuffix;
        AudioPacketTime_e packetTime = AudioPacketTime_e::Unknown;

        bool operator==(AudioInfo_t const&) const = default;
    };

    /// Pairs of DID and SDID, such as {"0x61", "0x01"}.
    using DidSdidSet = std::set<std::pair<std::string, std::string>>;

    struct AncillaryInfo_t : StreamInfo_t {
        std::string clockRate;
        DidSdidSet didSdids;
        std::string vpidCode;

        bool operator==(AncillaryInfo_t const&) const = default;
    };

    Sdp() = default;
    explicit Sdp(SessionInfo_t const& session);

    /// Whether the secondary leg and the "a=mid" lines are written. Off at first; the reader never changes it.
    void SetRedundancy(bool redundant) { m_Redundant = redundant; }

    /// Appends the record as it is, and returns true.
    bool AddVideoInfo(VideoInfo_t const& video);
    bool AddAudioInfo(AudioInfo_t const& audio);
    bool AddAncillaryInfo(AncillaryInfo_t const& ancillary);

    SessionInfo_t GetSessionInfo() const { return m_Session; }
    std::vector<VideoInfo_t> GetVideoInfo() const { return m_Video; }
    std::vector<AudioInfo_t> GetAudioInfo() const { return m_Audio; }
    std::vector<AncillaryInfo_t> GetAncillaryInfo() const { return m_Ancillary; }

    // Writing

    /// The session lines, then leg after leg the video, ancillary and audio sections. With redundancy one "a=mid" line
    /// ends each leg. Records of no leg come last; where there are only such, no mid or group line is written.
    std::string GetMessage() const;
    /// As GetMessage, with the video and ancillary sections only.
    std::string GetVideoMessage() const;
    /// As GetMessage, with the audio sections only.
    std::string GetAudioMessage() const;

    /// Append the session lines, or one leg's sections of one kind, to `text`.
    void GetSessionMessage(std::string& text) const;
    void GetVideoMessage(std::string& text, MidType_e leg) const;
    void GetAudioMessage(std::string& text, MidType_e leg) const;
    void GetAncillaryMessage(std::string& text, MidType_e leg) const;

    // Reading

    /// Reads any text, with CRLF or LF line ends and up to 1024 sections in any order, and rejects nothing.
    ///
    /// The audio list is replaced only if the text has an "m=audio" section, the video and ancillary lists only if it
    /// has an "m=video" section. A section belongs to the leg of the first mid line in or after it. A video section
    /// without format parameters, reference clock or media clock takes those of the first video section.
    void SetMessage(std::string_view text);
    /// Reads the lines before the first media section.
    void SetSessionInfo(std::string_view text);
    /// Replaces the video and ancillary lists by the "m=video" sections of `text`.
    void SetVideoInfo(std::string_view text);
    /// Replaces the audio list by the "m=audio" sections of `text`.
    void SetAudioInfo(std::string_view text);
    /// Appends the first media section of `text` to the ancillary list.
    void SetAncillaryInfo(std::string_view text);

    /// Read one attribute line of a media section into the record, and add it to the record's attributes.
    void SetVideoFmtpAttributes(std::string_view section, VideoInfo_t& video) const;
    static void SetAncillaryFmtpAttributes(std::string_view section, AncillaryInfo_t& ancillary);
    static void SetAudioRtpmapAttributes(std::string_view section, AudioInfo_t& audio);
    static void SetAudioFmtpAttributes(std::string_view section, AudioInfo_t& audio);

    /// The leg that the block's first mid line names; primary unless that is "secondary".
    static MidType_e SetMidAttribute(std::string_view block);
    /// The kind of clock that the block's first ts-refclk line names.
    static RefClockType_e GetRefClkAttribute(std::string_view block);
    /// Takes the segment from `start` up to `end` (or the end of the text) and returns what lies `skip` characters
    /// after the beginning of its first `separator`. A missing separator counts as lying at position -1.
    static std::string GetSubString(std::string_view text, std::string_view start, std::string_view end,
                                    std::string_view separator, size_t skip);
    /// The index of `text` among the first `count` entries of `table`, or `count`.
    static size_t GetStringToEnum(char const* const* table, std::string_view text, size_t count);

    // The video parameters of a picture format

    /// "30000/1001", and "25/1".
    static std::string TranslateFrameRate(PictureInfo_t const& picture);
    /// The pixel aspect ratio in lowest terms, such as "1:1"; empty if the size or the picture's aspect is unknown.
    static std::string TranslatePar(PictureInfo_t const& picture);
    static Colorimetry_e TranslateColorimetry(PictureInfo_t const& picture);
    static Tcs_e TranslateTransferChars(PictureInfo_t const& picture);
    /// "true" for interlaced and segmented frames, otherwise empty.
    static std::string GetInterlace(PictureInfo_t const& picture);
    /// "true" for segmented frames, otherwise empty.
    static std::string GetSegmented(PictureInfo_t const& picture);

private:
    using SectionWriter = void (Sdp::*)(std::string&, MidType_e) const;

    std::string Compose(std::initializer_list<SectionWriter> kinds) const;
    bool HasOnlyStreamsOfNoLeg() const;

    SessionInfo_t m_Session;
    std::vector<VideoInfo_t> m_Video;
    std::vector<AudioInfo_t> m_Audio;
    std::vector<AncillaryInfo_t> m_Ancillary;
    bool m_Redundant = false;
};

} // namespace Vyr
