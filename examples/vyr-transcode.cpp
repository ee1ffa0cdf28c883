// Converts the first program of a transport-stream file to H.264 at 720p and stereo AAC.
//
//     file -> container -> video decoder -> picture converter -> video encoder -> multiplexer -> file
//                       -> audio decoder ----------------------> audio encoder ->

#include "common/Host.h"
#include "common/Receiver.h"
#include "common/Recorder.h"
#include "common/StreamDecoder.h"

#include <vyr/media/codec/AudioEncodeChain.h>
#include <vyr/media/codec/VideoEncodeChain.h>
#include <vyr/media/picture/PictureConverter.h>

#include <algorithm>
#include <filesystem>

using namespace Vyr;
using namespace Example;

namespace {

constexpr uint16_t PMT_PID = 0x1000;
constexpr unsigned VIDEO_PID = 0x100;
constexpr unsigned AUDIO_PID = 0x101;
constexpr uint64_t VIDEO_BITRATE = 4'000'000;
constexpr uint32_t AUDIO_BITRATE = 128'000;
// Must exceed the sum of both streams, 4,128,000 bit/s, by enough for packet headers and tables;
// here 1,872,000 bit/s are left.
constexpr uint64_t MUX_BITRATE = 6'000'000;

/// At the source's rate of motion: each field of an interlaced picture becomes a frame.
PictureInfo_t Get720p(PictureInfo_t const& source)
{
    PictureInfo_t target = source;
    target.width = 1280;
    target.height = 720;
    target.pixelFormat = {PictureInfo_t::PixelFormat_e::Yuv420p};
    target.scanType = PictureInfo_t::ScanType_e::Progressive;
    // Asks the source, as the target is progressive by now. Interlaced 30000/1001 becomes
    // 60000/1001; the denominator stays.
    if (source.scanType == PictureInfo_t::ScanType_e::Interlaced)
        target.frameRateNumerator *= 2;
    return target;
}

// Each stage hands its output to the next in a callback. Two of these hold `this`, so the object
// must not move once built, and the recorder must outlive it.
class VideoTranscoder {
public:
    VideoTranscoder(Program::StreamType_e type, Recorder& recorder) : m_Decoder(type)
    {
        m_Encoder.Configure({.codec = VideoEncodeChain::Codec_e::Avc, .encoderParam1 = VIDEO_BITRATE});
        m_Decoder.video.SubscribePicture([this](Picture const& picture) {
            // Set for every picture, so that a change of the source's format is followed from the
            // picture that brings it.
            m_Converter.ConfigureOutput(Get720p(*picture.GetInfo()), false, PictureScaler::ScalingMode_e::Bicubic);
            m_Converter.PutPicture(picture);
        });
        m_Converter.Subscribe([this](Picture const& picture) {
            // A new format, such as another aspect ratio, replaces the encoder, and what that holds would be lost.
            if (*picture.GetInfo() != m_Format)
                m_Encoder.Drain();
            // Compared with the next picture's, so the encoder is drained at a change of format
            // and not for each picture.
            m_Format = *picture.GetInfo();
            m_Encoder.PutPicture(picture);
        });
        m_Encoder.SubscribeAccessUnit([&recorder](AccessUnit const& unit) { recorder.PutAu(VIDEO_PID, unit); });
    }

    MediaContainer::FragmentListener GetInput() { return {&m_Decoder, &StreamDecoder::PutFragment}; }

    void Drain()
    {
        // From front to back, as what a stage gives up in its drain still has to pass through the
        // next.
        m_Decoder.Drain();
        m_Converter.Drain();
        m_Encoder.Drain();
    }

private:
    // A stage outlives those that feed it.
    PictureInfo_t m_Format;
    // Members are destroyed in reverse order: the decoder, the converter, the encoder, then the
    // format that the converter's callback reads.
    VideoEncodeChain m_Encoder;
    PictureConverter m_Converter;
    StreamDecoder m_Decoder;
};

/// The decode chain mixes down to stereo, and the encode chain resamples to 48 kHz.
class AudioTranscoder {
public:
    AudioTranscoder(Program::StreamType_e type, Recorder& recorder) : m_Decoder(type)
    {
        m_Encoder.Configure({.codec = AudioCodecInfo_t::Codec_e::Adts, .encoderConfig = {.bitrate = AUDIO_BITRATE}});
        m_Decoder.audio.SubscribeSound({&m_Encoder, &AudioEncodeChain::PutSound});
        m_Encoder.Subscribe([&recorder](AccessUnit const& unit) { recorder.PutAu(AUDIO_PID, unit); });
    }

    MediaContainer::FragmentListener GetInput() { return {&m_Decoder, &StreamDecoder::PutFragment}; }

    void Drain()
    {
        // The sound that this releases goes into the encoder, which must therefore be drained
        // second.
        m_Decoder.Drain();
        m_Encoder.Drain();
    }

private:
    AudioEncodeChain m_Encoder;
    StreamDecoder m_Decoder;
};

// Gives the first stream whose type passes, or null. The pointer leads into `program`, which must
// outlive its use.
Program::Stream_t const* FindStream(Program const& program, bool (*isWanted)(Program::StreamType_e))
{
    auto const stream = std::ranges::find_if(program.m_Streams, isWanted, &Program::Stream_t::m_Type);
    return stream != program.m_Streams.end() ? &*stream : nullptr;
}

void Transcode(CommandLine& commandLine)
{
    auto const paths = commandLine.Parse({"IN.ts", "OUT.ts"},
                                         "Converts the first video and audio stream of the first program to H.264 at "
                                         "720p and stereo AAC.\nIt takes as long as the program lasts.");
    // Writing would destroy the input while it is still read. `equivalent` sees through links too,
    // and given an error code it returns false, in place of throwing, when OUT.ts does not exist
    // yet.
    if (std::error_code ignored; std::filesystem::equivalent(paths[0], paths[1], ignored))
        throw std::runtime_error("IN.ts and OUT.ts are the same file");

    auto const never = [] { return false; };
    Receiver receiver({});
    ProgramMap const programs = receiver.FindProgramMap(paths[0], never);
    if (programs.empty())
        throw std::runtime_error("no program found");
    Program const& input = programs.begin()->second;
    Program::Stream_t const* const videoStream = FindStream(input, &StreamDecoder::IsVideo);
    Program::Stream_t const* const audioStream = FindStream(input, &StreamDecoder::IsAudio);

    // Only streams that were found are announced. With neither, no unit reaches the recorder, and
    // Finish throws.
    Program output{.m_ProgramNumber = input.m_ProgramNumber, .m_PmtPid = PMT_PID};
    if (videoStream)
        output.m_Streams.push_back({VIDEO_PID, Program::StreamType_e::AvcVideo});
    if (audioStream)
        output.m_Streams.push_back({AUDIO_PID, Program::StreamType_e::AacAdtsAudio});
    Recorder recorder(paths[1], output, MUX_BITRATE);

    MediaContainer& container = receiver.GetContainer();
    // Declared after the recorder, so that the transcoders, which refer to it, are destroyed
    // first.
    std::optional<VideoTranscoder> video;
    std::optional<AudioTranscoder> audio;
    // `emplace` builds the transcoder in its final place, so the listener's pointer to the decoder
    // inside stays valid.
    if (videoStream)
        container.SubscribeFragment(input.m_ProgramNumber, videoStream->m_Pid,
                                    video.emplace(videoStream->m_Type, recorder).GetInput());
    if (audioStream)
        container.SubscribeFragment(input.m_ProgramNumber, audioStream->m_Pid,
                                    audio.emplace(audioStream->m_Type, recorder).GetInput());

    receiver.PlayFile(paths[0], never);
    if (video)
        video->Drain();
    if (audio)
        audio->Drain();
    // After both drains, since they still put units. An explicit call, as it throws when the file
    // could not be written.
    recorder.Finish();
}

} // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv, &Transcode);
}
