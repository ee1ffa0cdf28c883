/*
 * Tells the base defragmenter what part each NAL unit plays in a picture, so that it can cut the
 * stream into access units, which are published here as HevcAu.
 */
#include <vyr/es/hevc/HevcDefragmenter.h>

namespace Vyr {

HevcDefragmenter::HevcDefragmenter()
    : StartCodeDefragmenter(
          {.name = "HevcDefragmenter", .zeroByte = true, .keepsLeadIn = false, .minAuSize = MIN_AU_SIZE})
{}

size_t HevcDefragmenter::GetHeadSize(ByteSlice const&, bool hasZeroByte) const
{
    // A first slice counts only behind a zero byte, and its flag is the top bit of the byte after
    // the NAL header. Otherwise the type in the first byte is enough.
    return hasZeroByte ? HevcNal::HEADER_SIZE + 1 : 1;
}

HevcDefragmenter::Role_e HevcDefragmenter::ProcessSc(ByteSlice const& head, bool hasZeroByte)
{
    constexpr uint8_t FIRST_SLICE_SEGMENT_IN_PIC_FLAG = 0x80;

    auto const type = HevcNal::UnitTypeOf(head[0]);
    if (!IsPictureNal(type))
        return hasZeroByte && IsPrefixNal(type) ? Role_e::Prefix : Role_e::Other;
    bool const isFirst = hasZeroByte && head.size() > HevcNal::HEADER_SIZE &&
                         (head[HevcNal::HEADER_SIZE] & FIRST_SLICE_SEGMENT_IN_PIC_FLAG);
    return isFirst ? Role_e::FirstSlice : Role_e::Slice;
}

void HevcDefragmenter::PublishAu(ByteSlice const& data, Pcr const& pts, HevcAu::Offsets const& offsets)
{
    Publish(HevcAu(data, pts, Pcr(), offsets));
}

} // namespace Vyr
