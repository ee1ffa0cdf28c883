/*
 * Maps stream types to the codecs of the decode chains, and uses the same two tables to tell video
 * from audio. A type that a table does not list gives None or NotSet, which is how IsVideo and
 * IsAudio answer no. The constructor sets up both chains from the type, but pieces, units and the
 * drain reach only the one that m_IsVideo selects.
 */
#include "common/StreamDecoder.h"

using namespace Vyr;

namespace Example {
namespace {

using enum Program::StreamType_e;
using VideoCodec = VideoDecodeChain::Codec_e;
using AudioCodec = AudioDecodeChain::Codec_e;

VideoCodec GetVideoCodec(Program::StreamType_e type)
{
    switch (type) {
    case AvcVideo: return VideoCodec::Avc;
    case HevcVideo: return VideoCodec::Hevc;
    case Mpeg2Video: return VideoCodec::Mpeg2;
    case J2kVideo: return VideoCodec::Jpeg2000;
    default: return VideoCodec::None;
    }
}

AudioCodec GetAudioCodec(Program::StreamType_e type)
{
    switch (type) {
    case Mpeg1Audio:
    case Mpeg2Audio: return AudioCodec::MpegAudio;
    case AacRawAudio: return AudioCodec::Aac;
    case AacAdtsAudio: return AudioCodec::Adts;
    case AacLoasAudio: return AudioCodec::Loas;
    case Ac3Audio: return AudioCodec::Ac3;
    case Eac3Audio: return AudioCodec::Eac3;
    case S302Audio: return AudioCodec::Smpte302;
    default: return AudioCodec::NotSet; // AC-4 too: no plug-in is supplied for it
    }
}

} // namespace

bool StreamDecoder::IsVideo(Program::StreamType_e type)
{
    return GetVideoCodec(type) != VideoCodec::None;
}

bool StreamDecoder::IsAudio(Program::StreamType_e type)
{
    return GetAudioCodec(type) != AudioCodec::NotSet;
}

StreamDecoder::StreamDecoder(Program::StreamType_e type) : m_IsVideo(IsVideo(type))
{
    // For an audio type this codec is None, and for a video type the audio codec is NotSet.
    video.Configure({.codec = GetVideoCodec(type)});
    audio.SetCodec(GetAudioCodec(type));
}

void StreamDecoder::Drain()
{
    if (m_IsVideo)
        video.Drain();
    else
        audio.Drain();
}

} // namespace Example
