#include "common/libav/Handles.h"

#include <qen/Log.h>

#include <new>

namespace Vyr::Libav {
namespace {

template <typename T>
T* Allocated(T* object)
{
    if (object == nullptr)
        throw std::bad_alloc();
    return object;
}

} // namespace

FramePtr MakeFrame()
{
    return FramePtr(Allocated(av_frame_alloc()));
}

PacketPtr MakePacket()
{
    return PacketPtr(Allocated(av_packet_alloc()));
}

Qen::CSharedPtr<AVFrame> Share(FramePtr frame)
{
    auto* const ref = new Qen::CPtrRef(frame.get(), [](void* last) { FramePtr(static_cast<AVFrame*>(last)).reset(); });
    return {ref, frame.release()};
}

bool Succeeded(int result, char const* action)
{
    if (result >= 0)
        return true;
    char reason[AV_ERROR_MAX_STRING_SIZE];
    Qen::MyPrintf("%s: %s", action, av_make_error_string(reason, sizeof reason, result));
    return false;
}

} // namespace Vyr::Libav
