/*
 * Decodes the fixed-layout headers of MPEG-2 video into records. Each Parse lets EnterHeader check
 * the size and pass over the start code, then reads fields strictly in bitstream order, so a
 * skipped or reordered read shifts all that follow. A header that is too small is refused before a
 * field is written. User data goes on to ParseCcData only when its identifier announces ATSC data.
 */
#include <vyr/es/mpeg2/Mpeg2VideoSyntax.h>

#include "es/core/AtscUserData.h"
#include "es/core/ParseFailure.h"

#include <algorithm>
#include <tuple>

namespace Vyr {
namespace {

using Profile_e = Mpeg2VideoSeqExtension_t::Profile_e;
using Level_e = Mpeg2VideoSeqExtension_t::Level_e;

constexpr size_t EXTENSION_IDENTIFIER_BITS = 4;

/// Passes over the start code of a header that has at least this size.
bool EnterHeader(BitstreamReader& reader, size_t minSize, char const* name)
{
    // The minimum counts whole bytes from the start code on, as it is tested before the start code
    // is skipped.
    size_t const size = reader.GetBitsRemaining() / 8;
    if (size < minSize)
        return Refuse("%s too small: %zu bytes", name, size);
    reader.SkipBits(8 * Mpeg2VideoHeader::START_CODE_SIZE);
    return true;
}

// Tables 8-1 to 8-4
std::pair<Profile_e, Level_e> DecodeProfileAndLevel(uint32_t indication)
{
    // Indications with the escape bit do not split into a profile and a level, so the known ones
    // are listed whole.
    switch (indication) {
    case 0x82: return {Profile_e::Chroma422, Level_e::High};
    case 0x85: return {Profile_e::Chroma422, Level_e::Main};
    case 0x8A: return {Profile_e::MultiView, Level_e::High};
    case 0x8B: return {Profile_e::MultiView, Level_e::High1440};
    case 0x8D: return {Profile_e::MultiView, Level_e::Main};
    case 0x8E: return {Profile_e::MultiView, Level_e::Low};
    }
    if (indication & 0x80) // escape bit
        return {Profile_e::Unknown, Level_e::Unknown};

    // Without the escape bit the upper half is the profile and the lower half the level: 0x48
    // splits into 4 and 8, Main profile at Main level.
    auto const profile = static_cast<Profile_e>(indication >> 4);
    auto const level = static_cast<Level_e>(indication & 0x0F);
    // The level codes have gaps between them, so each is compared by itself, whereas one upper
    // bound serves for the profiles.
    bool const isLevel =
        level == Level_e::High || level == Level_e::High1440 || level == Level_e::Main || level == Level_e::Low;
    return {profile <= Profile_e::Simple ? profile : Profile_e::Unknown, isLevel ? level : Level_e::Unknown};
}

} // namespace

// 6.2.2.1
bool Mpeg2VideoSeqHeader_t::Parse(BitstreamReader& reader)
{
    if (!EnterHeader(reader, 12, "Sequence header"))
        return false;
    // These are the lower 12 bits only; the sequence extension supplies the rest.
    horizontalSize = reader.GetBits(12);
    verticalSize = reader.GetBits(12);
    // Codes from 5 up become 5, and frame rate codes from 9 up become 9. Neither has an entry in
    // the extractor's tables, so lookups of them find nothing.
    aspectRatioInformation = std::min(reader.GetBits(4), 5u);
    frameRateCode = std::min(reader.GetBits(4), 9u);
    return true;
}

// 6.2.2.3
bool Mpeg2VideoSeqExtension_t::Parse(BitstreamReader& reader)
{
    if (!EnterHeader(reader, 10, "Sequence extension"))
        return false;
    reader.SkipBits(EXTENSION_IDENTIFIER_BITS);
    std::tie(profile, level) = DecodeProfileAndLevel(reader.GetBits(8));
    progressiveSequence = reader.GetBit();
    chromaFormat = reader.GetBits(2);
    horizontalSizeExtension = reader.GetBits(2);
    verticalSizeExtension = reader.GetBits(2);
    return true;
}

// 6.2.2.4
bool Mpeg2VideoSeqDisplayExtension_t::Parse(BitstreamReader& reader)
{
    if (!EnterHeader(reader, 9, "Sequence header"))
        return false;
    reader.SkipBits(EXTENSION_IDENTIFIER_BITS + 3); // video_format
    colourDescription = reader.GetBit();
    // Without a colour description the transfer characteristics are absent from the stream and the
    // field is not written, so check the flag before using it.
    if (colourDescription) {
        reader.SkipBits(8); // colour_primaries
        transferCharacteristics = std::min(reader.GetBits(8), OTHER_TRANSFER_CHARACTERISTICS);
    }
    return true;
}

// 6.2.3
bool Mpeg2VideoPictureHeader_t::Parse(Mpeg2VideoHeader const& header)
{
    BitstreamReader reader(header.GetData());
    if (!EnterHeader(reader, 8, "Slice"))
        return false;
    // Ten bits, so the reference runs from 0 to 1023.
    temporalReference = reader.GetBits(10);
    pictureCodingType = std::min(static_cast<CodingType_e>(reader.GetBits(3)), CodingType_e::Reserved);
    return true;
}

// 6.2.3.1
bool Mpeg2VideoPictureCodingExtension_t::Parse(BitstreamReader& reader)
{
    if (!EnterHeader(reader, 9, "Sequence header"))
        return false;
    // 4 + 16 + 2 = 22 bits lie between the start code and the picture structure.
    reader.SkipBits(EXTENSION_IDENTIFIER_BITS + 4 * 4 + 2); // f_code, intra_dc_precision
    // Two bits give 0 to 3, and the extractor uses the value as a table index without a further
    // check.
    pictureStructure = static_cast<Structure_e>(reader.GetBits(2));
    return true;
}

// ATSC A/53 part 4, 6.2.3
bool Mpeg2VideoUserData_t::Parse(Mpeg2VideoHeader const& header)
{
    BitstreamReader reader(header.GetData());
    if (!EnterHeader(reader, 8, "Slice"))
        return false;
    // The identifier is stored even when it is another one and the result is false.
    userIdentifier = ToAtscUserIdentifier(reader.GetBits(32));
    return userIdentifier == AtscUserIdentifier_e::Ga94 && ParseCcData(header, reader);
}

bool Mpeg2VideoUserData_t::ParseCcData(Mpeg2VideoHeader const& header, BitstreamReader& reader)
{
    // Counted from the start of the header, not from the reader's position: 4 bytes of start code,
    // 4 of identifier and 1 of type code.
    constexpr size_t CC_DATA_OFFSET = 9;
    // Room for the type code and at least one byte after it, so that ccData is never empty on
    // success.
    if (reader.GetBitsRemaining() < 16)
        return false;
    userDataTypeCode = ToAtscUserDataType(reader.GetBits(8));
    if (userDataTypeCode != AtscUserDataType_e::CcData)
        return false;
    ccData = header.GetData().Sub(CC_DATA_OFFSET);
    return true;
}

} // namespace Vyr
