#include <vyr/es/avc/AvcDefragmenter.h>

#include <utility>

namespace Vyr {
namespace {

/// Enough for a slice header up to pic_order_cnt_lsb.
constexpr size_t MAX_HEAD_SIZE = 18;

AvcSlice_t ReadSliceHead(AvcNal const& nal, RbspReader& reader, AvcSps_t const& sps)
{
    reader.SkipExpGolomb(2); // first_mb_in_slice, slice_type
    AvcSlice_t slice;
    slice.ParsePictureIdentity(reader, nal.GetUnitType() == AvcNal::UnitType_e::IdrSlice, sps);
    return slice;
}

} // namespace

AvcDefragmenter::AvcDefragmenter()
    : StartCodeDefragmenter(
          {.name = "AvcDefragmenter", .zeroByte = true, .keepsLeadIn = true, .minAuSize = MIN_AU_SIZE})
{
    m_Sps.picOrderCntType = 1; // no pic_order_cnt_lsb is read until an SPS gives its width
}

/// A slice is judged as soon as its header allows, so that a very short one does not hold back the picture before it.
size_t AvcDefragmenter::GetHeadSize(ByteSlice const& arrived, bool) const
{
    AvcNal const nal(arrived.Sub(0, MAX_HEAD_SIZE));
    if (!IsSliceNal(nal.GetUnitType()))
        return nal.GetUnitType() == AvcNal::UnitType_e::Sps ? MAX_HEAD_SIZE : AvcNal::HEADER_SIZE;
    RbspReader reader(nal.GetPayload());
    ReadSliceHead(nal, reader, m_Sps);
    return reader.HasOverrun() ? MAX_HEAD_SIZE : nal.GetData().size() - reader.GetBitsRemaining() / 8;
}

AvcDefragmenter::Role_e AvcDefragmenter::ProcessSc(ByteSlice const& head, bool)
{
    auto const type = GetUnitType(head[0]);
    if (IsSliceNal(type))
        return SliceStartsNewPicture(AvcNal(head)) ? Role_e::FirstSlice : Role_e::Slice;
    return IsPrefixNal(type) ? Role_e::Prefix : Role_e::Other;
}

void AvcDefragmenter::ProcessBody(ByteSlice const& body)
{
    if (GetUnitType(body[0]) == AvcNal::UnitType_e::Sps)
        ProcessSpsNal(AvcNal(body));
}

void AvcDefragmenter::ProcessSpsNal(AvcNal const& nal)
{
    RbspReader reader(nal.GetPayload());
    AvcSps_t sps;
    sps.profileLevel.profileIdc = reader.U(8);
    reader.Skip(8 + 8); // constraint flags, level_idc
    if (sps.ParseFrameCoding(reader) == AvcSps_t::Fault_e::None)
        m_Sps = sps;
}

bool AvcDefragmenter::SliceStartsNewPicture(AvcNal const& nal)
{
    bool const isIdr = nal.GetUnitType() == AvcNal::UnitType_e::IdrSlice;
    RbspReader reader(nal.GetPayload());
    AvcSlice_t const slice = ReadSliceHead(nal, reader, m_Sps);
    PictureIdentity_t const picture{slice.frameNum, slice.picOrderCntLsb, slice.idrPicId, isIdr, nal.GetRefIdc() != 0};
    return std::exchange(m_Picture, picture) != picture;
}

void AvcDefragmenter::PublishAu(ByteSlice const& data, Pcr const& pts, AvcAu::Offsets const& offsets)
{
    Publish(AvcAu(data, pts, offsets));
}

} // namespace Vyr
