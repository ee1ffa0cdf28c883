/*
 * Weaves pairs of progressive pictures into interlaced frames: the first gives the top field and
 * the time stamp, the second the bottom field, after which the frame is published. Interlaced
 * input passes unchanged, and pictures of other kinds or without planes are dropped.
 */
#include <vyr/media/picture/PictureInterlacer.h>

#include <qen/Log.h>

#include "media/picture/Formats.h"

namespace Vyr {
namespace {

using Scan = PictureInfo_t::ScanType_e;

PictureInfo_t DescribeWoven(PictureInfo_t info)
{
    info.scanType = Scan::Interlaced;
    info.fieldOrder = true;
    info.repeatFirstField = false;
    // Two pictures make one frame, so the rate halves: 60000/1001 becomes 30000/1001, while 25/1
    // becomes 25/2, which loses nothing to integer division.
    if (info.frameRateNumerator % 2 == 0)
        info.frameRateNumerator /= 2;
    else
        info.frameRateDenominator *= 2;
    return info;
}

} // namespace

void PictureInterlacer::PutPicture(Picture const& picture)
{
    switch (picture.GetInfo()->scanType) {
    case Scan::Unknown: Qen::MyPrintf("Scan type unknown."); break;
    case Scan::SegmentedFrame: Qen::MyPrintf("Progressive Segmented Frame is not currently supported."); break;
    case Scan::Interlaced: Publish(picture); break;
    case Scan::Progressive:
        if (picture.GetInfo()->pixelFormat.hardware)
            Qen::MyPrintf("PictureInterlacer: Unsupport hardware picture");
        else if (picture.HasPlanes())
            Weave(picture);
        break;
    }
}

void PictureInterlacer::Weave(Picture const& picture)
{
    PictureInfo_t const woven = DescribeWoven(*picture.GetInfo());
    // A new raster or rate abandons a half-filled frame and starts again with a top field.
    if (!HaveSameRaster(woven, *m_Frame.GetInfo()) || GetRate(woven) != GetRate(*m_Frame.GetInfo())) {
        m_Frame = Picture(std::make_shared<PictureInfo_t>(woven), Pcr(), true);
        m_NextIsFirstField = true;
    }

    if (std::exchange(m_NextIsFirstField, !m_NextIsFirstField)) {
        if (*m_Frame.GetInfo() != woven)
            *m_Frame.GetInfo() = woven;
        Picture::CopyField(picture, m_Frame, TOP_FIELD);
        m_Frame.SetPts(picture.GetPts());
    } else {
        Picture::CopyField(picture, m_Frame, BOTTOM_FIELD);
        Publish(m_Frame);
    }
}

} // namespace Vyr
