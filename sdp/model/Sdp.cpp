/*
 * Collects the media entries of a session description, compares video formats and translates
 * picture properties into SDP values. The Add methods append, so entries of one kind keep the
 * order of the calls. The translators depend only on the picture they are given; SdpGenerator uses
 * them to fill in a VideoInfo_t.
 */
#include <vyr/sdp/model/Sdp.h>

#include <vyr/foundation/format/PictureInfo.h>
#include <vyr/foundation/stats/Math.h>

#include <tuple>

namespace Vyr {

bool Sdp::VideoInfo_t::operator==(VideoInfo_t const& other) const
{
    // One lambda serves both sides, so the same fields are compared in the same order; std::tie
    // refers to them without copying.
    auto const format = [](VideoInfo_t const& video) {
        return std::tie(video.sampling, video.depth, video.width, video.height, video.exactFrameRate, video.colorimetry,
                        video.tcs, video.packingMode, video.interlace, video.segmented, video.maxUdp, video.par,
                        video.vTotal, video.hTotal);
    };
    return StreamInfo_t::operator==(other) && format(*this) == format(other);
}

Sdp::Sdp(SessionInfo_t const& session) : m_Session(session) {}

bool Sdp::AddVideoInfo(VideoInfo_t const& video)
{
    m_Video.push_back(video);
    return true;
}

bool Sdp::AddAudioInfo(AudioInfo_t const& audio)
{
    m_Audio.push_back(audio);
    return true;
}

bool Sdp::AddAncillaryInfo(AncillaryInfo_t const& ancillary)
{
    m_Ancillary.push_back(ancillary);
    return true;
}

std::string Sdp::TranslateFrameRate(PictureInfo_t const& picture)
{
    return std::to_string(picture.frameRateNumerator) + "/" + std::to_string(picture.frameRateDenominator);
}

std::string Sdp::TranslatePar(PictureInfo_t const& picture)
{
    // The pixel shape is the picture's aspect ratio divided by width over height. For 720x576 at
    // 4:3, that is 4 * 576 = 2304 to 3 * 720 = 2160, reduced to "16:15"; 1920x1080 at 16:9 gives
    // "1:1".
    uint64_t pixelWidth = picture.aspectNumerator * picture.height;
    uint64_t pixelHeight = picture.aspectDenominator * picture.width;
    // An unknown size or aspect ratio yields an empty text instead of a ratio with a zero in it.
    if (pixelWidth == 0 || pixelHeight == 0)
        return {};
    Math::ReduceFraction(pixelWidth, pixelHeight);
    return std::to_string(pixelWidth) + ":" + std::to_string(pixelHeight);
}

Sdp::Colorimetry_e Sdp::TranslateColorimetry(PictureInfo_t const& picture)
{
    constexpr uint64_t SD_WIDTH = 720;
    constexpr uint64_t FULL_HD_WIDTH = 1920;
    using enum PictureInfo_t::TransChars_e;

    // Width is checked first, so a picture of standard definition is BT.601 whatever its transfer
    // characteristic.
    if (picture.width <= SD_WIDTH)
        return Colorimetry_e::Bt601;
    auto const transfer = picture.transferCharacteristic;
    bool const wideGamut =
        transfer == Bt2020_10 || transfer == Bt2020_12 || transfer == Smpte2084 || transfer == AribB67;
    // A wide-gamut transfer counts only from 1920 pixels up: with Smpte2084, a width of 1280 gives
    // Bt709 and 3840 gives Bt2020.
    return wideGamut && picture.width >= FULL_HD_WIDTH ? Colorimetry_e::Bt2020 : Colorimetry_e::Bt709;
}

Sdp::Tcs_e Sdp::TranslateTransferChars(PictureInfo_t const& picture)
{
    switch (picture.transferCharacteristic) {
    case PictureInfo_t::TransChars_e::Smpte2084: return Tcs_e::Pq;
    case PictureInfo_t::TransChars_e::AribB67: return Tcs_e::Hlg;
    // The two BT.2020 transfer characteristics end up here too: they imply wide gamut above, but
    // not high dynamic range.
    default: return Tcs_e::Sdr;
    }
}

std::string Sdp::GetInterlace(PictureInfo_t const& picture)
{
    // Segmented frames are signalled as interlaced as well, so they set both values; a progressive
    // picture leaves both empty.
    return picture.scanType == PictureInfo_t::ScanType_e::Interlaced ? "true" : GetSegmented(picture);
}

std::string Sdp::GetSegmented(PictureInfo_t const& picture)
{
    return picture.scanType == PictureInfo_t::ScanType_e::SegmentedFrame ? "true" : "";
}

} // namespace Vyr
