#pragma once

#include <vyr/media/codec/AudioDecodeChain.h>
#include <vyr/media/codec/VideoDecodeChain.h>
#include <vyr/tsproc/container/Program.h>

namespace Example {

/// Feeds a stream to the decode chain that suits its type. Not thread-safe.
class StreamDecoder {
public:
    static bool IsVideo(Vyr::Program::StreamType_e type);
    static bool IsAudio(Vyr::Program::StreamType_e type);

    /// For a type that is one of the two.
    explicit StreamDecoder(Vyr::Program::StreamType_e type);

    /// A stream is fed through one of these two.
    void PutFragment(Vyr::Fragment const& piece) { m_IsVideo ? video.PutFragment(piece) : audio.PutFragment(piece); }
    void PutAu(Vyr::AccessUnit const& unit) { m_IsVideo ? video.PutAccessUnit(unit) : audio.PutAccessUnit(unit); }
    void Drain();

    /// To subscribe to. One of them stays silent.
    Vyr::VideoDecodeChain video;
    Vyr::AudioDecodeChain audio;

private:
    bool m_IsVideo;
};

} // namespace Example
