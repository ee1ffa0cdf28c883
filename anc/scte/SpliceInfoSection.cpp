/*
 * Takes a splice_info_section apart: fixed header fields, the splice command, then the descriptor
 * loop. Read() does this in one pass and the getters each repeat it, without checking the result;
 * IsValid() is what tells whether the lengths fit the data, so ask it before relying on the
 * others. Where the loop starts depends on where SpliceSyntax stops reading the command, so a
 * change to the command syntax also moves the descriptors.
 */
#include <vyr/anc/scte/SpliceInfoSection.h>

#include "anc/scte/SpliceSyntax.h"

#include <qen/Log.h>

namespace Vyr {
namespace {

constexpr unsigned MIN_SECTION_LENGTH = 10;
constexpr uint16_t COMMAND_LENGTH_NOT_GIVEN = 0xFFF;
/// From protocol_version to the 16-bit word that ends with splice_command_length, and from that to the command.
constexpr size_t COMMAND_LENGTH_OFFSET = 8;
// The 16-bit word holding splice_command_length, plus the byte of splice_command_type.
constexpr size_t COMMAND_HEADER_SIZE = 3;
constexpr size_t LOOP_LENGTH_SIZE = 2;

} // namespace

struct SpliceInfoSection::SpliceInfoSection_t {
    uint8_t protocolVersion = 0;
    bool encryptedPacket = false;
    uint8_t encryptionAlgorithm = 0;
    uint64_t ptsAdjustment = 0;
    uint8_t cwIndex = 0;
    // The two positions serve only the message IsValid() logs and its check of the command length.
    size_t commandLengthPosition = 0;
    uint16_t commandLength = 0;
    uint8_t commandType = 0;
    ByteSlice command;
    size_t loopLengthPosition = 0;
    uint16_t loopLength = 0;
    ByteSlice loop;
    /// All of the above lies inside the slice.
    bool isComplete = false;
};

// SCTE 35, splice_info_section()
SpliceInfoSection::SpliceInfoSection_t SpliceInfoSection::Read() const
{
    ByteSlice const data = GetData();
    size_t const headerSize = IsLongForm() ? LONG_HEADER_SIZE : SHORT_HEADER_SIZE;
    FieldReader reader(data);
    reader.SkipBytes(headerSize);

    SpliceInfoSection_t section;
    section.protocolVersion = reader.U8();
    section.encryptedPacket = reader.Flag();
    section.encryptionAlgorithm = reader.Bits<uint8_t>(6);
    section.ptsAdjustment = reader.Bits(33);
    section.cwIndex = reader.U8();
    reader.Skip(12); // tier
    // 8 + 1 + 6 + 33 + 8 bits come before tier, whose 12 bits end at bit 68. The length thus
    // starts in the middle of byte 8 after the header and fills the rest of that byte and the
    // next.
    section.commandLengthPosition = headerSize + COMMAND_LENGTH_OFFSET;
    section.commandLength = reader.Bits<uint16_t>(12);
    section.commandType = reader.U8();

    size_t const commandPosition = reader.BytePosition();
    // A command with a known syntax is read by its fields and its stated length plays no part;
    // only other types are skipped by commandLength. The loop is looked for where this ends.
    SpliceSyntax(reader).ReadCommand(section.commandType, section.commandLength);
    section.loopLengthPosition = reader.BytePosition();
    section.command = data.Sub(commandPosition, section.loopLengthPosition - commandPosition);

    section.loopLength = reader.U16();
    // Sized by what the reader handed out, not by the declared loopLength.
    section.loop = data.Sub(section.loopLengthPosition + LOOP_LENGTH_SIZE, reader.Bytes(section.loopLength).size());
    // Asked after the last read, so that it covers the loop as well as the fields before it.
    section.isComplete = reader.Ok();
    return section;
}

bool SpliceInfoSection::IsValid() const
{
    if (GetSectionLength() < MIN_SECTION_LENGTH) {
        Qen::MyPrintf("%s()%d: Section too short. %u", __func__, __LINE__, unsigned{GetSectionLength()});
        return false;
    }

    auto const section = Read();
    size_t const size = GetData().size();
    // Only a command whose own fields tell its length may leave splice_command_length to them.
    bool const lengthNotGiven =
        section.commandLength == COMMAND_LENGTH_NOT_GIVEN && SpliceSyntax::IsReadCommand(section.commandType);
    // With commandLengthPosition 11 and commandLength 5 the data must hold at least 11 + 3 + 5 =
    // 19 bytes. For a type without a known syntax, 0xFFF counts as a real length of 4095.
    bool const commandFits =
        lengthNotGiven || section.commandLengthPosition + COMMAND_HEADER_SIZE + section.commandLength <= size;
    if (commandFits && section.isComplete)
        return true;

    // Report the length that failed first: if the command's does not fit, the loop position
    // derived after it means little.
    size_t const position = commandFits ? section.loopLengthPosition : section.commandLengthPosition;
    unsigned const length = commandFits ? section.loopLength : section.commandLength;
    Qen::MyPrintf("%s()%d: Trying to access illegal memory. pos %zu length %u size %zu", __func__, __LINE__, position,
                  length, size);
    return false;
}

// clang-format off
uint8_t SpliceInfoSection::GetProtocolVersion() const { return Read().protocolVersion; }
bool SpliceInfoSection::IsEncrypted() const { return Read().encryptedPacket; }
uint8_t SpliceInfoSection::GetEncryptionAlgorithm() const { return Read().encryptionAlgorithm; }
uint64_t SpliceInfoSection::GetPtsAdjustment() const { return Read().ptsAdjustment; }
uint8_t SpliceInfoSection::GetCwIndex() const { return Read().cwIndex; }
// The length as declared, which may be 0xFFF for "not given". The size of GetCommandBuffer() is
// what the command really took.
uint16_t SpliceInfoSection::GetCommandSize() const { return Read().commandLength; }
uint8_t SpliceInfoSection::GetCommandType() const { return Read().commandType; }
ByteSlice SpliceInfoSection::GetCommandBuffer() const { return Read().command; }
// clang-format on

std::vector<std::shared_ptr<SpliceDescriptor const>> SpliceInfoSection::GetSpliceDescriptors() const
{
    std::vector<std::shared_ptr<SpliceDescriptor const>> descriptors;
    ByteSlice const loop = Read().loop;
    for (FieldReader reader(loop); !reader.AtEnd();) {
        size_t const start = reader.BytePosition();
        reader.Skip(8); // splice_descriptor_tag
        // The length byte counts only what follows it: a value of 8 makes a descriptor of 10
        // bytes.
        reader.SkipBytes(reader.U8());
        // A descriptor cut off by the end of the loop is left out, while the whole ones before it
        // are kept.
        if (reader.Ok())
            descriptors.push_back(std::make_shared<SpliceDescriptor>(loop.Sub(start, reader.BytePosition() - start)));
    }
    return descriptors;
}

std::shared_ptr<SpliceDescriptor const> SpliceInfoSection::GetSpliceDescriptor(size_t index) const
{
    auto const descriptors = GetSpliceDescriptors();
    // An index past the last whole descriptor gives null.
    return index < descriptors.size() ? descriptors[index] : nullptr;
}

} // namespace Vyr
