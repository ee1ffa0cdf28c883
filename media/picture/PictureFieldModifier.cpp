/*
 * Reverses the field order of interlaced pictures by joining a field held from one picture with
 * the opposite field of the next; other pictures pass through.
 */
#include <vyr/media/picture/PictureFieldModifier.h>

#include "media/picture/Formats.h"

namespace Vyr {

void PictureFieldModifier::PutPicture(Picture const& picture)
{
    PictureInfo_t const& info = *picture.GetInfo();
    if (!IsInterlaced(info) || info.fieldOrder == m_OutputTopFieldFirst || !picture.HasPlanes()) {
        Publish(picture);
        return;
    }

    // For top-first output the input's top field is its later one, so it waits for the next bottom
    // field.
    uint64_t const delayed = m_OutputTopFieldFirst ? TOP_FIELD : BOTTOM_FIELD;
    Picture output = std::exchange(m_FieldStore, Picture(std::make_shared<PictureInfo_t>(info), Pcr(), true));
    Picture::CopyField(picture, m_FieldStore, delayed);
    if (std::exchange(m_StoredField, delayed) != delayed || !HaveSameRaster(*output.GetInfo(), info))
        return;

    Picture::CopyField(picture, output, 1 - delayed);
    *output.GetInfo() = info;
    output.GetInfo()->fieldOrder = m_OutputTopFieldFirst;
    output.SetPts(picture.GetPts());
    Publish(output);
}

} // namespace Vyr
