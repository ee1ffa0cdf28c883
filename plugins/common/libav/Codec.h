#pragma once

#include "common/libav/Handles.h"

#include <qen/Functor.h>

#include <span>

namespace Vyr::Libav {

/// The context of the named codec, to be filled in and opened; null, with a log line, when libav lacks the codec.
CodecContextPtr MakeDecoderContext(char const* name);
CodecContextPtr MakeEncoderContext(char const* name);

/// What a decoder and an encoder have in common: a context that is open or absent.
class Codec {
public:
    /// Replaces the context; after a failure, which is logged, there is none.
    bool Open(CodecContextPtr context);
    void Close() { m_Context.reset(); }
    bool IsOpen() const { return m_Context != nullptr; }
    /// Only while open.
    AVCodecContext& GetContext() const { return *m_Context; }

protected:
    /// Like Succeeded, but logs only the first failure since the last output: a damaged stream fails for a long time.
    bool Check(int result);
    void NoteOutput() { m_Failing = false; }

    PacketPtr m_Packet = MakePacket();

private:
    CodecContextPtr m_Context;
    bool m_Failing = false;
};

/// Bytes in, frames out, on the caller's thread.
class Decoder : public Codec {
public:
    explicit Decoder(Qen::CFunctor<void(FramePtr)> sink) : m_Sink(std::move(sink)) {}

    /// Copies the bytes. The frame that they become has `tag` as its pts. False when this unit failed to decode or,
    /// with threads, an earlier one.
    bool Decode(std::span<unsigned char const> bytes, int64_t tag);
    /// Delivers every frame that is held back, and stays open.
    void Drain();

private:
    bool ReceiveFrames();

    Qen::CFunctor<void(FramePtr)> m_Sink;
    FramePtr m_Frame = MakeFrame();
};

/// Frames in, packets out, on the caller's thread.
class Encoder : public Codec {
public:
    /// A packet is valid during the call.
    explicit Encoder(Qen::CFunctor<void(AVPacket&)> sink) : m_Sink(std::move(sink)) {}

    void Encode(AVFrame const& frame) { Send(&frame); }
    /// Delivers every packet that is held back, and closes: libav's encoders cannot go on after that.
    void Finish();

private:
    void Send(AVFrame const* frame);

    Qen::CFunctor<void(AVPacket&)> m_Sink;
};

} // namespace Vyr::Libav
