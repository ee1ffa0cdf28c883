#pragma once

#include "common/StreamDecoder.h"

#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/Defragmenter.h>
#include <vyr/es/core/VideoDataExtractor.h>
#include <vyr/tsproc/container/MediaContainer.h>
#include <vyr/tsproc/container/Program.h>

namespace Example {

/// Counts the access units of one elementary stream and reads its codec parameters. Not thread-safe.
///
///     fragments -> defragmenter -> access units -> data extractor -> parameters
///                                              -> [decoder] -> pictures or sound
///
/// Of a stream that is neither audio nor video, the PES packets with a time stamp are counted.
class StreamProbe : Qen::CUncopyable {
public:
    struct Options_t {
        bool decode = false;
        Vyr::VideoDecodeChain::PictureListener pictureListener; ///< May be empty.
    };

    StreamProbe(Vyr::Program::StreamType_e type, Options_t const& options);

    Vyr::Program::StreamType_e GetType() const { return m_Type; }

    /// A stream is fed through one of these two.
    void PutFragment(Vyr::Fragment const& fragment);
    /// Where the fragments go: straight to the defragmenter when there is one.
    Vyr::MediaContainer::FragmentListener GetFragmentListener();
    void PutAu(Vyr::AccessUnit const& unit);
    /// At the stream's end, for what the decoder holds back.
    void Drain();

    /// As in `kind="AAC Audio" units=47 decoded=47 48000Hz 2/0`.
    std::string Describe() const;

private:
    template <typename Defragmenter, typename Extractor>
    void UseCodec();

    Vyr::Program::StreamType_e m_Type;
    uint64_t m_UnitCount = 0;
    uint64_t m_DecodedCount = 0;
    std::string m_Parameters;
    std::unique_ptr<Vyr::Defragmenter> m_Defragmenter;
    std::unique_ptr<Vyr::VideoDataExtractor> m_VideoExtractor;
    std::unique_ptr<Vyr::AudioDataExtractor> m_AudioExtractor;
    std::optional<StreamDecoder> m_Decoder;
};

} // namespace Example
