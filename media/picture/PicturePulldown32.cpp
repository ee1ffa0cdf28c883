#include <vyr/media/picture/PicturePulldown32.h>

#include <qen/Log.h>

#include "media/picture/Formats.h"

namespace Vyr {
namespace {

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

std::map<int, std::vector<int>> const PicturePulldown32::FRAMERATE_DISPLAY_TIMES = {
    {0, {3754, 3754, 3754, 3753}},
    {1, {3750}},
    {2, {3600}},
    {3, {3003}},
    {4, {3000}},
    {5, {1800}},
    {6, {1501, 1502}},
    {7, {1500}},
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
    if (!HaveSameRaster(info, *m_Frame.GetInfo()) && m_Frame.GetWidth() != 0)
        m_Frame = Picture();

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
        Publish(Marked(picture, m_Pts));
    } else {
        if (info.repeatFirstField)
            Qen::MyPrintf("%s()%d:  Only start a new pulldown process with the top field first", __func__, __LINE__);
        Publish(picture);
    }
}

void PicturePulldown32::ContinueRun(Picture const& picture)
{
    PictureInfo_t const& info = *picture.GetInfo();
    Picture::CopyField(picture, m_Frame, BOTTOM_FIELD);
    Publish(Marked(std::exchange(m_Frame, Picture()), Advance(info)));
    if (info.repeatFirstField)
        Publish(Marked(picture, Advance(info)));
    else
        HoldTopField(picture);
}

void PicturePulldown32::HoldTopField(Picture const& picture)
{
    m_Frame = Picture(std::make_shared<PictureInfo_t>(*picture.GetInfo()), Pcr(), true);
    Picture::CopyField(picture, m_Frame, TOP_FIELD);
}

Pcr PicturePulldown32::Advance(PictureInfo_t const& info)
{
    auto const& durations =
        FRAMERATE_DISPLAY_TIMES.at(GetFrameRateFormat(info.frameRateNumerator, info.frameRateDenominator));
    uint64_t const index = m_FrameTimeIndex % durations.size();
    m_FrameTimeIndex = (index + 1) % durations.size();
    if (m_Pts.IsValid())
        m_Pts += Pcr(static_cast<uint64_t>(durations[index]), 0);
    return m_Pts;
}

} // namespace Vyr
