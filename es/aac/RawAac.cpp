/*
 * Wraps each AAC fragment as one access unit, then measures the bitrate and republishes the unit
 * with 1024 samples; input of another type is logged and dropped.
 */
#include <vyr/es/aac/RawAac.h>

#include <qen/Log.h>

namespace Vyr {

void AacDefragmenter::PutFragment(Fragment const& fragment)
{
    auto const* frame = dynamic_cast<AacFragment const*>(&fragment);
    if (!frame) {
        Qen::MyPrintf("Invalid AAC fragment.");
        return;
    }
    // The sample count stays 0 until AacDataExtractor::PutAu() publishes its own unit with 1024.
    Publish(AudioAccessUnit(AccessUnit(frame->GetData(), frame->GetPts(), Pcr()), frame->GetAudioCodecInfo(), 0));
}

void AacDataExtractor::PutAu(AccessUnit const& unit)
{
    constexpr uint64_t SAMPLES_PER_FRAME = 1024;

    auto const* frame = dynamic_cast<AudioAccessUnit const*>(&unit);
    if (!frame) {
        Qen::MyPrintf("AacDataExtractor:  Access unit not Audio Access Unit.");
        return;
    }
    UpdateInfo(frame->GetCodecInfo());
    MeasureBitrate(unit.GetSize(), SAMPLES_PER_FRAME);
    Publish(AudioAccessUnit(unit, frame->GetCodecInfo(), SAMPLES_PER_FRAME));
}

} // namespace Vyr
