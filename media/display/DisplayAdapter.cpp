/*
 * Turns incoming pictures and sound into what a display can take. Pictures run through
 * m_PictureConverter and m_OverlayProcessor to the picture listeners, while each sound output has
 * a converter of its own that feeds m_SoundListeners. The picture converter's target depends on
 * the input info, display format, scaling mode and field order, so a change in one of these leads
 * to ReconfigurePictureConverter. m_Mutex guards that picture state.
 */
#include <vyr/media/display/DisplayAdapter.h>

#include <qen/Log.h>

#include <algorithm>
#include <utility>

namespace Vyr {
namespace {

using ChromaFormat_e = PictureInfo_t::ChromaFormat_e;
using PixelFormat_e = PictureInfo_t::PixelFormat_e;

constexpr uint64_t DISPLAY_SAMPLE_RATE = 48000;

template <typename T>
bool Contains(std::vector<T> const& list, T value)
{
    return std::ranges::find(list, value) != list.end();
}

// An empty list gives the fallback. Otherwise the wanted value wins if it is offered, and the
// first entry if not, so the order of a list matters: with {10, 12} offered and 8 wanted, the
// result is 10.
template <typename T>
T Choose(std::vector<T> const& offered, T wanted, T fallback, char const* what)
{
    if (offered.empty()) {
        Qen::MyPrintf("No %s provided.", what);
        return fallback;
    }
    return Contains(offered, wanted) ? wanted : offered.front();
}

// Keeps the input format if the display lists it, else builds a planar one from what is offered.
// Unlisted Yuv420p on a display with just 4:2:2 and 10 bits becomes planar 4:2:2 with 10 bits.
PixelFormat_e ChoosePixelFormat(DisplayCapabilities_t const& display, PixelFormat_e input, bool isInterlaced)
{
    auto const chroma =
        Choose(display.chromaFormats, GetPictureChroma(input), ChromaFormat_e::Yuv420, "chroma formats");
    // The type is spelled out because the literal 8 is an int and would clash with uint64_t in
    // deduction.
    auto const bitDepth = Choose<uint64_t>(display.bitDepths, GetPictureBitDepth(input), 8, "bit depths");
    PixelFormat_e format = Contains(display.pixelFormats, input)
                               ? input
                               : GetPicturePixelFormat(chroma, bitDepth, PictureInfo_t::PixelFormatType_e::Planar);
    // A line of 4:2:0 chroma would be shared between the two fields.
    if (isInterlaced && (format == PixelFormat_e::Yuv420p || format == PixelFormat_e::Yuv420p10))
        UpdatePicturePixelFormatWithChroma(ChromaFormat_e::Yuv422, format);
    return format;
}

// The target info is made from the display format, so these values have to be carried over from
// the picture.
void CopyHdrMetadata(PictureInfo_t const& source, PictureInfo_t& target)
{
    target.masteringDisplayPresent = source.masteringDisplayPresent;
    target.masteringDisplay = source.masteringDisplay;
    target.contentLightLevelPresent = source.contentLightLevelPresent;
    target.maxContentLightLevel = source.maxContentLightLevel;
    target.maxFrameAverageLightLevel = source.maxFrameAverageLightLevel;
    target.transferCharacteristic = source.transferCharacteristic;
}

} // namespace

// The subscriptions hold `this` and the address of m_OverlayProcessor, so the adapter must stay at
// one address while it lives.
DisplayAdapter::DisplayAdapter(DisplayCapabilities_t capabilities) : m_Capabilities(std::move(capabilities))
{
    m_PictureConverter.Subscribe({&m_OverlayProcessor, &PictureOverlayProcessor::PutPicture});
    for (uint64_t index = 0; index < AUDIO_OUTPUT_COUNT; ++index) {
        m_SoundConverters[index].ConfigureOutput({.convertSampleRate = true, .sampleRate = DISPLAY_SAMPLE_RATE});
        m_SoundConverters[index].Subscribe([this, index](Sound const& sound) { m_SoundListeners(sound, index); });
    }
}

void DisplayAdapter::SetDisplayFormat(DisplayFormat_e format, PictureScaler::ScalingMode_e scalingMode)
{
    std::lock_guard const lock(m_Mutex);
    if (format == m_DisplayFormat && scalingMode == m_ScalingMode)
        return;
    m_DisplayFormat = format;
    m_ScalingMode = scalingMode;
    ReconfigurePictureConverter();
}

void DisplayAdapter::SetTopFieldFirst(bool topFieldFirst)
{
    std::lock_guard const lock(m_Mutex);
    if (topFieldFirst == m_TopFieldFirst)
        return;
    m_TopFieldFirst = topFieldFirst;
    // The converter ignores a change of the field order alone, so it has to forget its target first.
    m_PictureConverter.ConfigureOutput(PictureInfo_t(), false, m_ScalingMode);
    ReconfigurePictureConverter();
}

void DisplayAdapter::PutPicture(Picture const& picture)
{
    std::lock_guard const lock(m_Mutex);
    // The converter has to be set up before the picture goes in, since its target depends on this
    // picture's info.
    if (*picture.GetInfo() != m_InputInfo) {
        m_InputInfo = *picture.GetInfo();
        ReconfigurePictureConverter();
    }
    m_PictureConverter.PutPicture(picture);
}

void DisplayAdapter::PutSound(Sound const& sound, uint64_t outputIndex)
{
    if (outputIndex < AUDIO_OUTPUT_COUNT)
        m_SoundConverters[outputIndex].PutSound(sound);
    else
        Qen::MyPrintf("DisplayAdapter::PutSound - no audio output %zu", outputIndex);
}

void DisplayAdapter::SubscribePicture(PictureListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_OverlayProcessor.Subscribe(listener);
}

void DisplayAdapter::UnsubscribePicture(PictureListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_OverlayProcessor.Unsubscribe(listener);
}

// Takes no lock itself: each caller already holds m_Mutex.
void DisplayAdapter::ReconfigurePictureConverter()
{
    // No picture has arrived yet. The settings wait in the members until PutPicture brings the
    // first info and calls this again.
    if (m_InputInfo.width == 0)
        return;
    PictureInfo_t target = GetPictureInfoToMatchDisplay(m_DisplayFormat);
    target.fieldOrder = m_TopFieldFirst;
    CopyHdrMetadata(m_InputInfo, target);
    target.pixelFormat = {ChoosePixelFormat(m_Capabilities, m_InputInfo.pixelFormat.format,
                                            target.scanType == PictureInfo_t::ScanType_e::Interlaced)};
    Qen::MyPrintf("Configure Rescaler: %s -> %s", GetPictureInfoString(m_InputInfo).c_str(),
                  GetPictureInfoString(target).c_str());
    m_PictureConverter.ConfigureOutput(target, false, m_ScalingMode);
}

} // namespace Vyr
