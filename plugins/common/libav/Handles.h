#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <qen/SharedPtr.h>

#include <memory>

/// What the plug-ins that are built on the FFmpeg libraries share.
namespace Vyr::Libav {

/// A deleter for the objects that libav frees through a pointer to their pointer.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const
    {
        Free(&object);
    }
};

using FramePtr = std::unique_ptr<AVFrame, FreeWith<av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, FreeWith<av_packet_free>>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, FreeWith<avcodec_free_context>>;

/// These throw std::bad_alloc, and so never return null.
FramePtr MakeFrame();
PacketPtr MakePacket();

/// Gives the frame a reference count that slices of its buffers can hold.
Qen::CSharedPtr<AVFrame> Share(FramePtr frame);

/// Logs "<action>: <libav's reason>" when `result` is one of libav's error codes, and tells whether it is not.
bool Succeeded(int result, char const* action);

} // namespace Vyr::Libav
