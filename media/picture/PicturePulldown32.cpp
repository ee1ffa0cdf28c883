#include <vyr/media/picture/PicturePulldown32.h>

#include <qen/Log.h>

#include <numeric>

#include "media/picture/Formats.h"

namespace Vyr {
namespace {

constexpr int FORMAT_24 = 1; ///< And 24000/1001 before it: film.
constexpr int FORMAT_50 = 5;
/// Indexed by frame-rate format.
constexpr std::pair<uint64_t, uint64_t> RATES[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                                   {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};

/// The same planes as two fields, top first. The description is a copy, since other receivers read the sender's.
Picture Marked(Picture const& picture, Pcr const& pts)
{
    Picture marked(picture, true, false);
    marked.GetInfo()->fieldOrder = true;
    marked.GetInfo()->repeatFirstField = false;
    marked.SetPts(pts);
    return marked;
}

} // namespace

// Film shows its four pictures as five frames: at 30000/1001 and 30/1.
std::map<int, std::vector<int>> const PicturePulldown32::FRAMERATE_DISPLAY_TIMES = {
    {0, {3003}}, {1, {3000}}, {2, {3600}}, {3, {3003}}, {4, {3000}}, {5, {1800}}, {6, {1501, 1502}}, {7, {1500}},
};

int PicturePulldown32::GetFrameRateFormat(uint64_t numerator, uint64_t denominator)
{
    auto const* const found = std::ranges::find(RATES, std::pair(numerator, denominator));
    return found != std::end(RATES) ? static_cast<int>(found - RATES) : FORMAT_50;
}

void PicturePulldown32::PutPicture(Picture const& picture)
{
    PictureInfo_t const& info = *picture.GetInfo();
    if (!IsInterlaced(info) || !picture.HasPlanes()) {
        Publish(picture);
        return;
    }
    // A copy, or a picture that comes after later ones, would break the run that the pictures after it continue. Film
    // shows a picture for four fifths of the frames shown; other pictures for two fields, or three where they repeat
    // their first.
    Pcr const pts = picture.GetPts();
    int const format = GetFrameRateFormat(info.frameRateNumerator, info.frameRateDenominator);
    auto const& durations = FRAMERATE_DISPLAY_TIMES.at(format);
    uint64_t const cycle = std::accumulate(durations.begin(), durations.end(), uint64_t{0});
    uint64_t const span = format <= FORMAT_24 ? cycle * 5 / (durations.size() * 4)
                                              : cycle * (info.repeatFirstField ? 3 : 2) / (durations.size() * 2);
    TimeLine::Piece_t const times{pts, pts + Pcr(span, 0), TimeLine::ToleranceOf(0)};
    for (unsigned dropped = m_Line.Put(picture, times, [this](Picture const& taken) { Take(taken); }); dropped != 0;
         --dropped)
        Qen::MyPrintf("%s()%d:  Picture repeated or late, dropped", __func__, __LINE__);
}

void PicturePulldown32::Drain()
{
    if (m_Line.DropHeld())
        Qen::MyPrintf("%s()%d:  Picture repeated or late, dropped", __func__, __LINE__);
}

void PicturePulldown32::Take(Picture const& picture)
{
    PictureInfo_t const& info = *picture.GetInfo();
    if (picture.GetPts().IsValid() && m_LastPts.IsValid() && picture.GetPts().IsEarlierThan(m_LastPts)) {
        // The stream stepped back: the run under way is over.
        m_Frame = Picture();
        m_RunEnd.SetInvalid();
    }
    if (picture.GetPts().IsValid())
        m_LastPts = picture.GetPts();
    if (!HaveSameRaster(info, *m_Frame.GetInfo()) && m_Frame.GetWidth() != 0)
        m_Frame = Picture();
    Pcr const runEnd = std::exchange(m_RunEnd, Pcr());

    bool const isInRun = m_Frame.GetWidth() != 0;
    if (isInRun && !info.fieldOrder) {
        ContinueRun(picture);
    } else if (isInRun) {
        m_Frame = Picture();
        Qen::MyPrintf("%s()%d:  Field does not match expected", __func__, __LINE__);
        Publish(picture);
    } else if (info.repeatFirstField && info.fieldOrder) {
        HoldTopField(picture);
        m_Pts = picture.GetPts();
        m_RunFrames = 0;
        Publish(Marked(picture, m_Pts));
    } else if (info.repeatFirstField) {
        Qen::MyPrintf("%s()%d:  Only start a new pulldown process with the top field first", __func__, __LINE__);
        Publish(picture);
    } else {
        PublishAfterRun(picture, runEnd);
    }
}

void PicturePulldown32::ContinueRun(Picture const& picture)
{
    PictureInfo_t const& info = *picture.GetInfo();
    Picture::CopyField(picture, m_Frame, BOTTOM_FIELD);
    Publish(Marked(std::exchange(m_Frame, Picture()), Advance(info)));
    if (info.repeatFirstField) {
        Publish(Marked(picture, Advance(info)));
        m_RunEnd = GetFrameTime(info, m_RunFrames + 1);
    } else {
        HoldTopField(picture);
    }
}

void PicturePulldown32::PublishAfterRun(Picture const& picture, Pcr const& runEnd)
{
    // The frame that closes a cadence shows when the run's last frame ends, which its own time may precede.
    if (!runEnd.IsValid() || !picture.GetPts().IsValid() || !picture.GetPts().IsEarlierThan(runEnd)) {
        Publish(picture);
        return;
    }
    Picture stamped(picture);
    stamped.SetPts(runEnd);
    Publish(stamped);
}

void PicturePulldown32::HoldTopField(Picture const& picture)
{
    m_Frame = Picture(std::make_shared<PictureInfo_t>(*picture.GetInfo()), Pcr(), true);
    Picture::CopyField(picture, m_Frame, TOP_FIELD);
}

Pcr PicturePulldown32::Advance(PictureInfo_t const& info)
{
    return GetFrameTime(info, ++m_RunFrames);
}

Pcr PicturePulldown32::GetFrameTime(PictureInfo_t const& info, uint64_t frame) const
{
    if (!m_Pts.IsValid())
        return m_Pts;
    // The durations of a rate repeat; where they differ, they carry a fraction of a tick from frame to frame.
    auto const& durations =
        FRAMERATE_DISPLAY_TIMES.at(GetFrameRateFormat(info.frameRateNumerator, info.frameRateDenominator));
    uint64_t const cycle = std::accumulate(durations.begin(), durations.end(), uint64_t{0});
    return m_Pts + Pcr(frame * cycle / durations.size(), 0);
}

} // namespace Vyr
