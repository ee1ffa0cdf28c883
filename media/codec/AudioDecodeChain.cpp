/*
 * Runs the audio decoding path: defragmenter, extractor, decoder and sound converter, each
 * subscribed to the one before. A requested codec is taken up at the next fragment or access unit,
 * which tears down the old stages and builds new ones. Beside the decoded sound, a Smpte337Builder
 * turns the still coded units into bursts, for all supported codecs but raw AAC. The stored
 * configuration outlives the stages and is applied again to each new decoder.
 */
#include <vyr/media/codec/AudioDecodeChain.h>

#include "media/codec/Products.h"

#include <vyr/es/aac/Adts.h>
#include <vyr/es/aac/Loas.h>
#include <vyr/es/aac/RawAac.h>
#include <vyr/es/audio/Ac4.h>
#include <vyr/es/audio/Eac3.h>
#include <vyr/es/audio/Mpeg2Audio.h>
#include <vyr/es/audio/Smpte302.h>

namespace Vyr {
namespace {

using Chain = AudioDecodeChain;
using Codec = AudioCodecInfo_t::Codec_e;
using Stages = DecodeStages_t<AudioDefragmenter, AudioDataExtractor, AudioDecoder>;

bool IsUnsupported(Codec codec)
{
    return codec == Codec::AacMain || codec == Codec::None || codec == Codec::NotSet;
}

bool IsAc3Family(Codec codec)
{
    return codec == Codec::Eac3 || codec == Codec::Ac3 || codec == Codec::Ac3Encode;
}

// All three stages come back null when the codec has no case here or its plug-in gives no product,
// and the callers test for that.
Stages MakeStages(Codec codec)
{
    using enum AudioCodecInfo_t::Codec_e;
    switch (codec) {
    case Eac3:
    case Ac3:
    case Ac3Encode:
        return Stages::Make<Eac3Defragmenter, Eac3DataExtractor, Eac3Decoder>("dolby-universal", "EAC3 decoder");
    case Aac: return Stages::Make<AacDefragmenter, AacDataExtractor, AacDecoder>("ffmpeg", "AAC decoder");
    case Adts: return Stages::Make<AdtsDefragmenter, AdtsDataExtractor, AdtsDecoder>("ffmpeg", "ADTS decoder");
    case Loas: return Stages::Make<LoasDefragmenter, LoasDataExtractor, LoasDecoder>("ffmpeg", "LOAS decoder");
    case MpegAudio:
        return Stages::Make<Mpeg2AudioDefragmenter, Mpeg2AudioDataExtractor, Mpeg2AudioDecoder>("ffmpeg",
                                                                                                "MPEG2 audio decoder");
    case Smpte302:
    case DolbyE:
        return Stages::Make<Smpte302Defragmenter, Smpte302DataExtractor, Smpte302Decoder>("lpcm-universal",
                                                                                          "Smpte302 audio decoder");
    case Ac4: return Stages::Make<Ac4Defragmenter, Ac4DataExtractor, Ac4Decoder>("dolby-ac4", "AC4 audio decoder");
    default:
        if (IsUnsupported(codec))
            Qen::MyPrintf("AudioDecodeChain::SetupCodec(): Unknown Codec");
        return {};
    }
}

/// The value as a number when it lies in the range, else the fallback.
template <typename Enum>
uint32_t Within(Enum value, uint32_t first, uint32_t last, uint32_t fallback)
{
    // A negative value becomes a very large unsigned number, so it falls outside the range too.
    auto const number = static_cast<uint32_t>(value);
    return number >= first && number <= last ? number : fallback;
}

} // namespace

uint32_t TranslateToEac3(Chain::OperationalMode_e mode)
{
    // 2, 3 and 4 become 1, 2 and 3, and any other mode becomes 0.
    return Within(mode, 2, 4, 1) - 1;
}

uint32_t TranslateToEac3(Chain::Downmix_e downmix)
{
    // The index is at most 5, the last entry. Values 2 to 6 give 2, 0, 3, 4 and 5, and all others
    // give 1.
    constexpr uint32_t MODES[] = {1, 2, 0, 3, 4, 5};
    return MODES[Within(downmix, 2, 6, 1) - 1];
}

uint32_t TranslateToEac3(Chain::ProcessingMode_e mode)
{
    // Reduces the mode to two values: 0 stays 0, and everything else is 1.
    return Within(mode, 0, 0, 1);
}

uint32_t TranslateToAc4(Chain::Downmix_e downmix)
{
    // Unlike the EAC3 mapping, this keeps the numbers and takes them up to 8; those outside 2 to 8
    // become 1.
    return Within(downmix, 2, 8, 1);
}

uint32_t TranslateToAc4(Chain::ProcessingMode_e mode)
{
    return Within(mode, 0, 0, 1);
}

uint32_t TranslateToAc4(Chain::PresentationSelectionMode_e mode)
{
    return Within(mode, 0, 0, 1);
}

uint32_t TranslateToAc4(Chain::DecodingAudio_e audio)
{
    return Within(audio, 0, 3, 1);
}

SoundProcessor::MixMode_e TranslateToSoundProcessor(Chain::Downmix_e downmix)
{
    // 2 to 6 become 1 to 5, and the rest become 0, so the cast depends on the numeric values of
    // MixMode_e.
    return static_cast<SoundProcessor::MixMode_e>(Within(downmix, 2, 6, 1) - 1);
}

AudioDecodeChain::AudioDecodeChain()
{
    // This subscription lasts as long as the chain, while those between the stages are made anew
    // for each codec.
    m_Builder.Subscribe({this, &Chain::ReceiveBurst});
    ConfigureConverter();
}

AudioDecodeChain::~AudioDecodeChain()
{
    m_Builder.Unsubscribe({this, &Chain::ReceiveBurst});
    TearDownCodec();
}

bool AudioDecodeChain::ConfigureAudio(AudioConfig_t const& config)
{
    // Stored before it is tried, so that a decoder built later gets these settings even when this
    // call returns false. In that case the converter keeps its former setup.
    m_Config = config;
    if (!ConfigureDecoder())
        return false;
    ConfigureConverter();
    return true;
}

void AudioDecodeChain::PutFragment(Fragment const& fragment)
{
    // The switch of codec happens before the fragment enters a stage, so the new stages get the
    // whole of it and no stage is replaced while it is at work.
    Reconfigure();
    if (m_Defragmenter)
        m_Defragmenter->PutFragment(fragment);
}

void AudioDecodeChain::PutAccessUnit(AccessUnit const& unit)
{
    Reconfigure();
    if (m_Extractor)
        m_Extractor->PutAu(unit);
}

void AudioDecodeChain::Drain()
{
    if (IsUnsupported(m_Codec))
        Qen::MyPrintf("AudioDecodeChain::Drain(): Unknown codec.");
    else if (m_Decoder) {
        // The defragmenter exists whenever the decoder does, as the stages are made together. It
        // goes first, so that whatever it still gives out reaches the decoder before that is
        // drained.
        m_Defragmenter->Drain();
        m_Decoder->Drain();
    }
}

void AudioDecodeChain::Reconfigure()
{
    std::optional<Codec> const requested = m_Requested.Take();
    // A request for the codec already in use leaves the stages and their state alone.
    if (!requested || *requested == m_Codec)
        return;
    TearDownCodec();
    m_Codec = *requested;
    SetupCodec();
}

void AudioDecodeChain::SetupCodec()
{
    Stages stages = MakeStages(m_Codec);
    m_Defragmenter = std::move(stages.defragmenter);
    m_Extractor = std::move(stages.extractor);
    m_Decoder = std::move(stages.decoder);
    if (m_Decoder)
        ConnectCodecPaths();
    // Called without a decoder too: an unsupported codec is then logged, and the converter still
    // gets its settings. With a decoder, this comes before the main path is connected, so no unit
    // arrives ahead of the configuration.
    ConfigureAudio(m_Config);
    if (!m_Decoder)
        return;

    // Not through PutAccessUnit, which could replace the defragmenter in the middle of its own call.
    m_Defragmenter->Subscribe({m_Extractor.get(), &AudioDataExtractor::PutAu});
    m_Extractor->Subscribe({m_Decoder.get(), &AudioDecoder::PutAu});
    m_Extractor->SubscribeInfo({this, &Chain::ReceiveInfo});
    m_Extractor->SubscribeBitrate({this, &Chain::ReceiveBitrate});
    m_Converter.Subscribe({this, &Chain::ReceiveSound});
    m_Decoder->Subscribe({&m_Converter, &SoundConverter::PutSound});
    m_Decoder->SubscribeDecodedCodec({this, &Chain::ReceiveDecodedCodec});
}

void AudioDecodeChain::TearDownCodec()
{
    if (!m_Decoder)
        return;
    // Drained while still connected, so that the last sound passes through the converter to the
    // listeners. Only then are the links cut and the stages destroyed in the order of the data, so
    // that none is left pointing at a later one that is gone.
    m_Decoder->Drain();
    m_Converter.Unsubscribe({this, &Chain::ReceiveSound});
    m_Decoder->Unsubscribe({&m_Converter, &SoundConverter::PutSound});
    m_Decoder->UnsubscribeDecodedCodec({this, &Chain::ReceiveDecodedCodec});
    DisconnectCodecPaths();
    m_Defragmenter.reset();
    m_Extractor.reset();
    m_Decoder.reset();
}

void AudioDecodeChain::ConnectCodecPaths()
{
    // Raw AAC gets no bursts; the builder has no case for it and would log it as unsupported.
    if (m_Codec == Codec::Aac)
        return;
    m_Builder.SetAudioCodec(m_Codec);
    // Here the units for the builder come from the decoder, not from the extractor, and the bit
    // depth travels back from decoder to extractor. The static_cast holds because MakeStages
    // always pairs this decoder with Smpte302DataExtractor.
    if (auto* const decoder = dynamic_cast<Smpte302Decoder*>(m_Decoder.get())) {
        decoder->SubscribeAccessUnit({&m_Builder, &Smpte337Builder::PutAu});
        decoder->SubscribeBitDepth(
            {static_cast<Smpte302DataExtractor*>(m_Extractor.get()), &Smpte302DataExtractor::UpdateBitDepth});
        return;
    }
    m_Extractor->Subscribe({&m_Builder, &Smpte337Builder::PutAu});
    if (auto* const decoder = dynamic_cast<Ac4Decoder*>(m_Decoder.get()))
        m_Extractor->SubscribeInfo({decoder, &Ac4Decoder::ReceiveInfo});
    if (auto* const defragmenter = dynamic_cast<Mpeg2AudioDefragmenter*>(m_Defragmenter.get()))
        m_Decoder->SubscribeResetDefragmenter({defragmenter, &Mpeg2AudioDefragmenter::Reset});
}

/// Only what the decoder calls, which it might do from a thread of its own until it is destroyed.
void AudioDecodeChain::DisconnectCodecPaths()
{
    // Tests the same types as ConnectCodecPaths, so the two must be changed together. It has to
    // run while the extractor and defragmenter still exist, because the listeners are made from
    // their addresses.
    if (auto* const decoder = dynamic_cast<Smpte302Decoder*>(m_Decoder.get())) {
        decoder->UnsubscribeAccessUnit({&m_Builder, &Smpte337Builder::PutAu});
        decoder->UnsubscribeBitDepth(
            {static_cast<Smpte302DataExtractor*>(m_Extractor.get()), &Smpte302DataExtractor::UpdateBitDepth});
    }
    if (auto* const defragmenter = dynamic_cast<Mpeg2AudioDefragmenter*>(m_Defragmenter.get()))
        m_Decoder->UnsubscribeResetDefragmenter({defragmenter, &Mpeg2AudioDefragmenter::Reset});
}

bool AudioDecodeChain::ConfigureDecoder()
{
    // Logged but not a failure: the function returns true, and ConfigureAudio goes on to the
    // converter.
    if (IsUnsupported(m_Codec)) {
        Qen::MyPrintf("Audio codec not supported.  Type %d", static_cast<int>(m_Codec));
    } else if (IsAc3Family(m_Codec)) {
        // A cast of a null decoder also gives null, so a plug-in that gave no product ends here
        // with false.
        auto* const decoder = dynamic_cast<Eac3Decoder*>(m_Decoder.get());
        if (decoder == nullptr) {
            Qen::MyPrintf("Unable to cast to EAC3 decoder.");
            return false;
        }
        decoder->Configure({.operationalMode = TranslateToEac3(m_Config.operationalMode),
                            .decoderFlag = m_Config.decoderFlag,
                            .downmix = TranslateToEac3(m_Config.downmix),
                            .processingMode = TranslateToEac3(m_Config.processingMode)});
    } else if (m_Codec == Codec::Ac4) {
        auto* const decoder = dynamic_cast<Ac4Decoder*>(m_Decoder.get());
        if (decoder == nullptr) {
            Qen::MyPrintf("Unable to cast to AC4 decoder.");
            return false;
        }
        decoder->Configure({.ac4Param1 = m_Config.ac4Param1,
                            .decoderFlag = m_Config.decoderFlag,
                            .ac4Param2 = m_Config.ac4Param2,
                            .ac4Flag = m_Config.ac4Flag,
                            .downmix = TranslateToAc4(m_Config.downmix),
                            .processingMode = TranslateToAc4(m_Config.processingMode),
                            .presentationSelectionMode = TranslateToAc4(m_Config.presentationSelectionMode),
                            .ac4Param3 = m_Config.ac4Param3,
                            .decodingAudio = TranslateToAc4(m_Config.decodingAudio)});
    }
    return true;
}

void AudioDecodeChain::ConfigureConverter()
{
    // Channels are converted, to stereo, only in the Downmix mode. In other modes the chosen
    // downmix is replaced by Auto, and without resampling the rate is given as 0.
    bool const mixesDown = m_Config.processingMode == ProcessingMode_e::Downmix;
    m_Converter.ConfigureOutput({.convertChannels = mixesDown,
                                 .convertSampleRate = m_Config.resampleTo48k,
                                 .channelConfig = SoundInfo_t::ChannelConfig_e::Stereo,
                                 .mixMode = TranslateToSoundProcessor(mixesDown ? m_Config.downmix : Downmix_e::Auto),
                                 .sampleRate = m_Config.resampleTo48k ? 48'000U : 0U});
}

} // namespace Vyr
