#include <vyr/net/payload/NalPayload.h>

#include <vyr/es/core/NalUnit.h>

namespace Vyr {

void NalRtpPacketizer::SendNal(ByteView nal, PayloadHeader_t fuHeader, Pcr const& pts, bool first, bool last)
{
    Extension_t const extension = first ? BeginFrame(pts, fuHeader.size) : Extension_t();
    if (nal.size() + extension.size <= GetRtpPacketMaxSize()) {
        SendUnit({}, nal, pts, extension, last);
        return;
    }
    fuHeader.startFlag = 0x80;
    fuHeader.endFlag = 0x40;
    SendUnit(fuHeader, nal.subspan(std::min(nal.size(), fuHeader.size - 1)), pts, extension, last);
}

NalRtpDepacketizer::NalRtpDepacketizer(std::unique_ptr<Defragmenter> defragmenter)
    : m_Defragmenter(std::move(defragmenter))
{
    m_Defragmenter->Subscribe({this, &NalRtpDepacketizer::PutAu});
}

void NalRtpDepacketizer::PutNal(ByteView nal, uint32_t rtpTimestamp)
{
    PutBytes(START_CODE, rtpTimestamp);
    PutBytes(nal, rtpTimestamp);
}

void NalRtpDepacketizer::PutFragmentationUnit(ByteView nalHeader, ByteSlice const& fragment, uint32_t rtpTimestamp)
{
    if (NalUnit::GetFuHeaderStartBit(fragment))
        PutNal(nalHeader, rtpTimestamp);
    PutBytes(ByteView(fragment).subspan(1), rtpTimestamp);
}

void NalRtpDepacketizer::PutBytes(ByteView bytes, uint32_t rtpTimestamp)
{
    // A video defragmenter only copies from a fragment, so a view that owns nothing will do.
    ByteSlice view(const_cast<unsigned char*>(bytes.data()), bytes.size());
    m_Defragmenter->PutFragment(Fragment(std::move(view), Pcr(rtpTimestamp, 0), 0));
}

} // namespace Vyr
