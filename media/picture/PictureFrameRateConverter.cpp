#include <vyr/media/picture/PictureFrameRateConverter.h>

#include <qen/Log.h>
#include <vyr/foundation/stats/Math.h>

#include "media/picture/Formats.h"

#include <algorithm>

namespace Vyr {
namespace {

constexpr uint64_t DEFAULT_DURATION = Pcr::BASE_FREQUENCY / 24;
/// The rate is the stream's word, and one picture must not be repeated for hours on it.
constexpr uint64_t MAX_DURATION = 10 * Pcr::BASE_FREQUENCY;
constexpr uint64_t MAX_GAP_IN_PICTURES = 4;

Pcr GetDuration(PictureInfo_t const& info)
{
    auto const [numerator, denominator] = GetRate(info);
    if (numerator == 0 || denominator == 0)
        return {DEFAULT_DURATION, 0};
    return {std::clamp<uint64_t>(Math::Scale(denominator, Pcr::BASE_FREQUENCY, numerator), 1, MAX_DURATION), 0};
}

} // namespace

void PictureFrameRateConverter::ConfigureOutput(uint64_t numerator, uint64_t denominator)
{
    if (numerator != m_OutputNumerator || denominator != m_OutputDenominator)
        m_Origin.SetInvalid();
    m_OutputNumerator = numerator;
    m_OutputDenominator = denominator;
}

void PictureFrameRateConverter::PutPicture(Picture const& picture)
{
    auto const rate = GetRate(*picture.GetInfo());
    Pcr pts = picture.GetPts();
    if (m_OutputNumerator == 0 || m_OutputDenominator == 0) {
        Qen::MyPrintf("PictureFrameRateConverter: Not Configured");
        return;
    }
    if (rate.first == 0 && !pts.IsValid()) {
        Qen::MyPrintf("PictureFrameRateConverter: Invalid frame rate and PTS.");
        return;
    }
    if (rate == std::pair(m_OutputNumerator, m_OutputDenominator)) {
        Publish(picture);
        return;
    }
    if (std::exchange(m_InputRate, rate) != rate)
        m_Origin.SetInvalid();
    if (!pts.IsValid() && !m_LastPts.IsValid()) {
        Qen::MyPrintf("PictureFrameRateConverter: Waiting for valid PTS");
        return;
    }

    Pcr const duration = GetDuration(*picture.GetInfo());
    if (!pts.IsValid())
        pts = m_LastPts + duration;
    FollowTime(pts, duration);

    for (Pcr time = GetNextOutputTime(); time.IsEarlierThan(pts + duration); time = GetNextOutputTime()) {
        Picture output(picture, true, false);
        output.SetFrameRate(m_OutputNumerator, m_OutputDenominator);
        output.SetPts(time);
        Publish(output);
        ++m_OutputCount;
    }
}

void PictureFrameRateConverter::FollowTime(Pcr const& pts, Pcr const& duration)
{
    // A step back is a very long step forwards on the circle of time.
    if (!m_Origin.IsValid() || (pts - m_LastPts).GetValue() > MAX_GAP_IN_PICTURES * duration.GetValue()) {
        m_Origin = pts;
        m_OutputCount = 0;
    }
    m_LastPts = pts;
}

Pcr PictureFrameRateConverter::GetNextOutputTime() const
{
    uint64_t const elapsed = Math::Scale(m_OutputCount, m_OutputDenominator * Pcr::BASE_FREQUENCY, m_OutputNumerator);
    return {m_Origin.GetBase() + elapsed, 0};
}

} // namespace Vyr
