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
/// A fixed-rate consumer keeps its grid through a gap up to this long.
constexpr int64_t MAX_GAP = Pcr::BASE_FREQUENCY;
/// Rates with larger terms are taken to the whole tick, so that exact sums stay within 64 bits.
constexpr uint64_t MAX_EXACT_TERM = uint64_t{1} << 24;

/// The span of one picture, exactly: `ticks` / `divisor` 90 kHz ticks.
struct Duration_t {
    uint64_t ticks;
    uint64_t divisor;

    Pcr GetWhole() const { return {ticks / divisor, 0}; }
    /// Whether `count` pictures last longer than `span` ticks.
    bool IsLongerThan(uint64_t count, uint64_t span) const { return count * ticks > span * divisor; }
    /// The longest whole number of ticks that `count` pictures cover.
    uint64_t GetSpan(uint64_t count) const { return count * ticks / divisor; }
};

Duration_t GetDuration(PictureInfo_t const& info)
{
    auto const [numerator, denominator] = GetRate(info);
    if (numerator == 0 || denominator == 0)
        return {DEFAULT_DURATION, 1};
    uint64_t const whole = Math::Scale(denominator, Pcr::BASE_FREQUENCY, numerator);
    if (whole < 1 || whole >= MAX_DURATION || numerator > MAX_EXACT_TERM || denominator > MAX_EXACT_TERM)
        return {std::clamp<uint64_t>(whole, 1, MAX_DURATION), 1};
    return {denominator * Pcr::BASE_FREQUENCY, numerator};
}

/// The ticks from `from` to `to`, negative where `to` is the earlier.
int64_t TicksBetween(Pcr const& from, Pcr const& to)
{
    auto const distance = static_cast<int64_t>(Pcr::AbsDiff(from, to).GetBase());
    return to.IsEarlierThan(from) ? -distance : distance;
}

/// Whether `time` comes before the end of the picture at `pts`.
bool IsBefore(Pcr const& time, Pcr const& pts, Duration_t const& duration)
{
    int64_t const offset = TicksBetween(pts, time);
    return offset < 0 || duration.IsLongerThan(1, static_cast<uint64_t>(offset));
}

} // namespace

void PictureFrameRateConverter::ConfigureOutput(uint64_t numerator, uint64_t denominator)
{
    if (numerator != m_OutputNumerator || denominator != m_OutputDenominator) {
        m_Origin.SetInvalid();
        m_Line.Reset();
    }
    m_OutputNumerator = numerator;
    m_OutputDenominator = denominator;
}

void PictureFrameRateConverter::Drain()
{
    if (m_Line.DropHeld())
        Qen::MyPrintf("PictureFrameRateConverter: Late picture dropped");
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
    if (std::exchange(m_InputRate, rate) != rate) {
        m_Origin.SetInvalid();
        m_Line.Reset();
    }
    if (!pts.IsValid() && !m_LastPts.IsValid()) {
        Qen::MyPrintf("PictureFrameRateConverter: Waiting for valid PTS");
        return;
    }

    Duration_t const duration = GetDuration(*picture.GetInfo());
    if (!pts.IsValid()) {
        // The fraction of a tick that each picture adds is carried on to the next.
        m_Carry += duration.ticks % duration.divisor;
        pts = m_LastPts + duration.GetWhole() + Pcr(m_Carry / duration.divisor, 0);
        m_Carry %= duration.divisor;
    } else {
        m_Carry = 0;
    }
    Picture stamped(picture);
    stamped.SetPts(pts);
    TimeLine::Piece_t const times{pts, pts + Pcr(duration.GetSpan(1), 0), TimeLine::ToleranceOf(0)};
    for (unsigned dropped = m_Line.Put(stamped, times, [this](Picture const& taken) { Show(taken); }); dropped != 0;
         --dropped)
        Qen::MyPrintf("PictureFrameRateConverter: Late picture dropped");
}

void PictureFrameRateConverter::Show(Picture const& picture)
{
    Pcr const pts = picture.GetPts();
    Duration_t const duration = GetDuration(*picture.GetInfo());
    FollowTime(pts, duration.GetSpan(1));
    // The instants of a gap take the picture before it.
    for (Pcr time = GetNextOutputTime(); IsBefore(time, pts, duration); time = GetNextOutputTime()) {
        Picture output(time.IsEarlierThan(pts) && m_Previous ? *m_Previous : picture, true, false);
        output.SetFrameRate(m_OutputNumerator, m_OutputDenominator);
        output.SetPts(time);
        Publish(output);
        ++m_OutputCount;
    }
    m_Previous = picture;
}

void PictureFrameRateConverter::FollowTime(Pcr const& pts, uint64_t duration)
{
    if (!m_Origin.IsValid() || TicksBetween(m_LastPts, pts) < 0 ||
        TicksBetween(m_LastPts, pts) > MAX_GAP + static_cast<int64_t>(duration)) {
        m_Origin = pts;
        m_OutputCount = 0;
        m_Previous.reset();
    }
    m_LastPts = pts;
}

Pcr PictureFrameRateConverter::GetNextOutputTime() const
{
    uint64_t const elapsed = Math::Scale(m_OutputCount, m_OutputDenominator * Pcr::BASE_FREQUENCY, m_OutputNumerator);
    return {m_Origin.GetBase() + elapsed, 0};
}

} // namespace Vyr
