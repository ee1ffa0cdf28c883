/*
 * Tells the base StartCodeDefragmenter which role each start code plays and publishes the finished
 * data as an Mpeg2VideoAu.
 */
#include <vyr/es/mpeg2/Mpeg2VideoDefragmenter.h>

namespace Vyr {

Mpeg2VideoDefragmenter::Mpeg2VideoDefragmenter()
    : StartCodeDefragmenter(
          {.name = "Mpeg2VideoDefragmenter", .zeroByte = false, .keepsLeadIn = true, .minAuSize = MIN_AU_SIZE})
{}

Mpeg2VideoDefragmenter::Role_e Mpeg2VideoDefragmenter::ProcessSc(ByteSlice const& head, bool)
{
    auto const type = Mpeg2VideoHeader::GetScValueFromValueByte(head[0]);
    // A sequence end is sorted out first, so that it counts neither as a prefix nor as a slice.
    if (type == Mpeg2VideoHeader::ScValue_e::SequenceEnd)
        return Role_e::Other;
    return IsPrefixHeader(type) ? Role_e::Prefix : Role_e::Slice;
}

void Mpeg2VideoDefragmenter::PublishAu(ByteSlice const& data, Pcr const& pts, Mpeg2VideoAu::Offsets const& offsets)
{
    Publish(Mpeg2VideoAu(data, pts, offsets));
}

} // namespace Vyr
