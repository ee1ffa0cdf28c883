/*
 * Produces a pattern for checking that picture and sound stay in step: about once a second a white
 * picture with a tone, otherwise black with silence. The constructor paints both pictures once,
 * and Generate stamps one of them with the time of its sound and publishes the two together.
 */
#include <vyr/media/generate/SyncPatGenerator.h>

#include <vyr/media/generate/PicturePainter.h>

#include "media/generate/FrameClock.h"

#include <cmath>
#include <numbers>

namespace Vyr {
namespace {

constexpr uint32_t SAMPLE_RATE = 48'000;
constexpr double TONE_FREQUENCY = 2000;

Picture MakeFlat(std::shared_ptr<PictureInfo_t> const& info, PicturePainter::Color_e color)
{
    Picture picture(info, Pcr(), true);
    PicturePainter().FillColor(picture, color);
    return picture;
}

void FillTone(Qen::CSlice<float> const& samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] =
            static_cast<float>(std::sin(2 * std::numbers::pi * TONE_FREQUENCY * static_cast<double>(i) / SAMPLE_RATE));
}

} // namespace

SyncPatGenerator::SyncPatGenerator(std::shared_ptr<PictureInfo_t> info)
    : m_Info(std::move(info)), m_Thread({this, &SyncPatGenerator::Generate}, "VYR-SyncGen")
{
    // The info is shared, so its other holders see the new format too.
    if (m_Info)
        m_Info->pixelFormat = {PictureInfo_t::PixelFormat_e::Yuv420p};
    m_Black = MakeFlat(m_Info, PicturePainter::Color_e::Black);
    m_White = MakeFlat(m_Info, PicturePainter::Color_e::White);
}

bool SyncPatGenerator::Generate()
{
    if (!HasFrameRate(m_Info.get(), "SyncPatGenerator"))
        return false;
    uint64_t const index = m_FrameIndex++;
    uint64_t const time = GetFrameStart(*m_Info, index, Pcr::BASE_FREQUENCY);
    // The difference of two rounded starts keeps rounding errors from adding up. At 30000/1001
    // frames a second the counts run 1601, 1602, 1601, 1602, 1602, which is exactly 8008 for five
    // frames.
    uint64_t const sampleCount =
        GetFrameStart(*m_Info, index + 1, SAMPLE_RATE) - GetFrameStart(*m_Info, index, SAMPLE_RATE);
    Sound sound(sampleCount, {SoundInfo_t::ChannelConfig_e::Mono, SAMPLE_RATE}, Pcr(time, 0));

    // At 30000/1001 the 29th frame after a flash is still short of a second, so the 30th is white.
    bool const isFlash = time - m_LastFlash >= Pcr::BASE_FREQUENCY;
    if (isFlash) {
        m_LastFlash = time;
        FillTone(sound.GetChannel(0));
    } else {
        sound.FillSilence(0, sampleCount, 0);
    }
    Picture& picture = isFlash ? m_White : m_Black;
    picture.SetPts(sound.GetPts());
    Publish(picture, sound);
    return true;
}

} // namespace Vyr
