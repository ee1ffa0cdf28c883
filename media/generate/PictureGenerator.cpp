/*
 * Publishes one timestamped picture per GeneratePicture call until the count is reached, where a
 * count of 0 means no end; without a usable frame rate the method publishes nothing and returns
 * false.
 */
#include <vyr/media/generate/PictureGenerator.h>

#include "media/generate/FrameClock.h"

namespace Vyr {

PictureGenerator::PictureGenerator(std::shared_ptr<PictureInfo_t> info, uint64_t count)
    : m_Info(std::move(info)), m_Limit(count), m_Thread({this, &PictureGenerator::GeneratePicture}, "VYR-GenPic")
{}

bool PictureGenerator::GeneratePicture()
{
    if ((m_Limit != 0 && m_Index >= m_Limit) || !HasFrameRate(m_Info.get(), "PictureGenerator"))
        return false;
    Picture picture(m_Info, Pcr(GetFrameStart(*m_Info, m_Index++, Pcr::BASE_FREQUENCY), 0), true);
    Publish(picture);
    return true;
}

} // namespace Vyr
