#include <vyr/ts/descriptor/J2kVideoDescriptor.h>

#include <qen/Log.h>
#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>

namespace Vyr {
namespace {

constexpr uint8_t LENGTH = 24;

} // namespace

bool J2kVideoDescriptor_t::ParseDescriptor(Descriptor const& descriptor)
{
    if (descriptor.GetTag() != DescriptorTag::J2K_VIDEO) {
        Qen::MyPrintf("J2k Desc: Wrong Tag: %u\n", descriptor.GetTag());
        return false;
    }
    if (descriptor.GetLength() < LENGTH) {
        Qen::MyPrintf("J2k Desc: Too short: %u\n", descriptor.GetLength());
        return false;
    }
    FieldReader reader(descriptor.GetContents());
    profileAndLevel = reader.U16();
    horizontalSize = reader.U32();
    verticalSize = reader.U32();
    maxBitRate = reader.U32();
    maxBufferSize = reader.U32();
    frameRateDenominator = reader.U16();
    frameRateNumerator = reader.U16();
    colourSpecification = reader.U8();
    stillMode = reader.Flag();
    interlacedVideo = reader.Flag();
    return true;
}

Descriptor J2kVideoDescriptor_t::CreateDescriptor() const
{
    FieldWriter writer;
    writer.U16(profileAndLevel);
    writer.U32(horizontalSize);
    writer.U32(verticalSize);
    writer.U32(maxBitRate);
    writer.U32(maxBufferSize);
    writer.U16(frameRateDenominator);
    writer.U16(frameRateNumerator);
    writer.U8(colourSpecification);
    writer.Flag(stillMode);
    writer.Flag(interlacedVideo);
    writer.Reserved(6);
    return Descriptor(DescriptorTag::J2K_VIDEO, writer.View());
}

} // namespace Vyr
