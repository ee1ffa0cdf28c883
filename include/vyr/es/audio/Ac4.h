#pragma once

#include <vyr/es/audio/Ac4AudioFrameAnalyzer.h>
#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/SyncWordDefragmenter.h>

#include <memory>

namespace Vyr {

/// Publishes each AC-4 sync frame (ETSI TS 103 190-1, Annex G) as a plain AccessUnit, with its header and its CRC,
/// which is not verified. Only the first frame that begins in a PES packet has a PTS.
class VYR_API Ac4Defragmenter : public SyncWordDefragmenter {
public:
    Ac4Defragmenter();

private:
    std::optional<size_t> OnHeader(ByteSlice const& header) override;
    void OnFrame(ByteSlice const& data) override;
    void OnRefusal(Refusal_e reason, size_t count) override;
};

/// Reports what the analyser of the plug-in "dolby-ac4" finds in each unit, of whatever class.
///
/// Every unit is passed on: without the plug-in, with no parameters and a sample count of 0.
class VYR_API Ac4DataExtractor : public AudioDataExtractor {
public:
    Ac4DataExtractor();

    void PutAu(AccessUnit const& unit) override;

private:
    std::unique_ptr<Ac4AudioFrameAnalyzer> m_Analyzer;
};

} // namespace Vyr

VYR_API Vyr::AudioCodecInfo_t::ChannelConfig_e Translate(Vyr::Ac4AudioFrameAnalyzer::ChannelMode_e mode);
