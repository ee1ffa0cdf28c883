#include "common/libav/Codec.h"

#include <qen/Log.h>

#include <climits>
#include <cstring>

namespace Vyr::Libav {
namespace {

/// Libav writes to standard error, under a level that is the host's to set. A context's messages of `loudest` and
/// below are moved out of the default level instead.
CodecContextPtr MakeContext(AVCodec const* codec, char const* name, int loudest)
{
    CodecContextPtr context(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
    if (context)
        context->log_level_offset = AV_LOG_VERBOSE - loudest;
    else
        Qen::MyPrintf("libavcodec does not offer %s", name);
    return context;
}

bool IsExhausted(int result)
{
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
}

} // namespace

CodecContextPtr MakeDecoderContext(char const* name)
{
    return MakeContext(avcodec_find_decoder_by_name(name), name, AV_LOG_ERROR);
}

CodecContextPtr MakeEncoderContext(char const* name)
{
    // An encoder's errors stay: they tell which setting it refuses.
    return MakeContext(avcodec_find_encoder_by_name(name), name, AV_LOG_WARNING);
}

bool Codec::Open(CodecContextPtr context)
{
    m_Context = std::move(context);
    m_Failing = false;
    if (!m_Context)
        return false;
    char const* const name = m_Context->codec->name;
    if (!Succeeded(avcodec_open2(m_Context.get(), nullptr, nullptr), name))
        Close();
    return IsOpen();
}

bool Codec::Check(int result)
{
    if (result >= 0)
        return true;
    return !std::exchange(m_Failing, true) && Succeeded(result, m_Context->codec->name);
}

bool Decoder::Decode(std::span<unsigned char const> bytes, int64_t tag)
{
    if (!IsOpen() || bytes.empty() || bytes.size() > INT_MAX ||
        !Check(av_new_packet(m_Packet.get(), static_cast<int>(bytes.size()))))
        return false;
    std::memcpy(m_Packet->data, bytes.data(), bytes.size());
    m_Packet->pts = tag;
    bool const accepted = Check(avcodec_send_packet(&GetContext(), m_Packet.get()));
    av_packet_unref(m_Packet.get());
    return ReceiveFrames() && accepted;
}

void Decoder::Drain()
{
    if (!IsOpen())
        return;
    Check(avcodec_send_packet(&GetContext(), nullptr));
    ReceiveFrames();
    avcodec_flush_buffers(&GetContext());
}

bool Decoder::ReceiveFrames()
{
    // Good frames may wait behind a failed one, but not behind more failures than a decoder has threads.
    constexpr int MAX_FAILURES = 64;
    int failures = 0;
    while (failures < MAX_FAILURES) {
        int const result = avcodec_receive_frame(&GetContext(), m_Frame.get());
        if (IsExhausted(result))
            break;
        if (Check(result)) {
            NoteOutput();
            m_Sink(std::exchange(m_Frame, MakeFrame()));
        } else {
            ++failures;
        }
    }
    return failures == 0;
}

void Encoder::Finish()
{
    Send(nullptr);
    Close();
}

void Encoder::Send(AVFrame const* frame)
{
    if (!IsOpen() || !Check(avcodec_send_frame(&GetContext(), frame)))
        return;
    for (;;) {
        int const result = avcodec_receive_packet(&GetContext(), m_Packet.get());
        if (IsExhausted(result) || !Check(result))
            return;
        NoteOutput();
        m_Sink(*m_Packet);
    }
}

} // namespace Vyr::Libav
