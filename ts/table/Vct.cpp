/*
 * Converts a virtual channel table, terrestrial or cable, between sections and a list of channels.
 * ParseTable settles the variant through SetTableId and passes each payload to ParseSection, which
 * reads a counted run of channels and then the descriptors of the table itself. ReadChannelFields
 * and WriteChannelFields follow the same bit order and have to change together, and m_TableId
 * selects the variant for both.
 */
#include <vyr/ts/table/Vct.h>

#include "ts/table/TableBuilder.h"
#include "ts/table/TableReader.h"

#include <algorithm>

namespace Vyr {
namespace {

constexpr size_t SHORT_NAME_LENGTH = 7;
// Protocol version and channel count take a byte each; 6 reserved bits and a 10-bit length in
// front of the table's own descriptors take the other two.
constexpr unsigned FIXED_PAYLOAD_SIZE = 4;
// 14 bytes of name, 3 of channel numbers with their reserved bits, 1 of modulation, 4 of
// frequency, 2 each for the two ids, 2 of flags and service type, 2 of source id and 2 in front of
// the descriptors.
constexpr unsigned CHANNEL_FIXED_SIZE = 32;

constexpr char const* LOOP_TOO_LONG = "Invalid VCT Program Info Length %u!";
constexpr LoopErrors CHANNEL_ERRORS{LOOP_TOO_LONG, "Invalid VCT Channel Info Descriptors Length %u!"};
constexpr LoopErrors ADDITIONAL_ERRORS{LOOP_TOO_LONG, "Invalid VCT User Private Info Descriptors Length %u!"};

Vct::ChannelInfo_t ReadChannelFields(FieldReader& reader, bool terrestrial)
{
    Vct::ChannelInfo_t channel;
    // The name has a fixed width of seven 16-bit units, and the low byte of each is kept. Zero
    // units are kept too, so a parsed name has seven characters even when its text is shorter.
    for (size_t i = 0; i < SHORT_NAME_LENGTH; ++i)
        channel.shortName += char(reader.U16());
    reader.Skip(4); // reserved
    channel.majorChannelNumber = reader.Bits(10);
    channel.minorChannelNumber = reader.Bits(10);
    channel.modulationMode = reader.U8();
    channel.carrierFrequency = reader.U32();
    channel.channelTsid = reader.U16();
    channel.programNumber = reader.U16();
    channel.etmLocation = reader.Bits(2);
    channel.accessControlled = reader.Flag();
    channel.hidden = reader.Flag();
    // The two bits are consumed in either variant, which keeps the fields behind them in place.
    // For a terrestrial table pathSelect and outOfBand stay at their defaults.
    if (terrestrial) {
        reader.Skip(2); // reserved
    } else {
        channel.pathSelect = reader.Flag();
        channel.outOfBand = reader.Flag();
    }
    channel.hideGuide = reader.Flag();
    reader.Skip(3); // reserved
    channel.serviceType = reader.Bits(6);
    channel.sourceId = reader.U16();
    return channel;
}

void WriteChannelFields(FieldWriter& writer, Vct::ChannelInfo_t const& channel, bool terrestrial)
{
    // A short name is filled up with zero units and a long one is cut after seven: ABC gives three
    // letters and four zeros. The cast to uint8_t stops a signed char from spreading its sign,
    // which would turn 0xE9 into 0xFFE9.
    for (size_t i = 0; i < SHORT_NAME_LENGTH; ++i)
        writer.U16(i < channel.shortName.size() ? uint8_t(channel.shortName[i]) : 0);
    writer.Reserved(4);
    writer.Bits(channel.majorChannelNumber, 10);
    writer.Bits(channel.minorChannelNumber, 10);
    writer.U8(channel.modulationMode);
    writer.U32(channel.carrierFrequency);
    writer.U16(channel.channelTsid);
    writer.U16(channel.programNumber);
    writer.Bits(channel.etmLocation, 2);
    writer.Flag(channel.accessControlled);
    writer.Flag(channel.hidden);
    if (terrestrial) {
        writer.Reserved(2);
    } else {
        writer.Flag(channel.pathSelect);
        writer.Flag(channel.outOfBand);
    }
    writer.Flag(channel.hideGuide);
    writer.Reserved(3);
    writer.Bits(channel.serviceType, 6);
    writer.U16(channel.sourceId);
}

} // namespace

bool Vct::ParseTable(SectionList const& table)
{
    m_Channels.clear();
    m_Descriptors = {};
    // Runs ahead of the checks, so a foreign table leaves INVALID_TABLE_ID behind. The result is
    // kept aside so that a missing first section is logged before a wrong id.
    bool const isVct = SetTableId(table.GetTableId());
    if (!CheckFirstSection(table, "VCT") || !CheckTableId(isVct, "VCT") || !CheckLongForm(table, "VCT"))
        return false;
    m_Version = table.GetVersion();
    m_StreamId = table.GetTableIdExtension();
    // Channels and table descriptors of several sections add up, while the protocol version is
    // that of the last one read.
    return std::ranges::all_of(GetPayloads(table), [this](ByteView payload) { return ParseSection(payload); });
}

bool Vct::ParseSection(ByteView payload)
{
    FieldReader reader(payload);
    m_ProtocolVersion = reader.U8();
    // The count is not compared with the payload size. When it promises more channels than there
    // are, ReadDescriptorLoop fails on the first incomplete one, and the channels before it are
    // kept.
    for (unsigned channels = reader.U8(); channels != 0; --channels) {
        ChannelInfo_t channel = ReadChannelFields(reader, m_TableId == TERRESTRIAL_TABLE_ID);
        reader.Skip(6); // reserved
        if (!ReadDescriptorLoop(reader, 10, channel.descriptors, CHANNEL_ERRORS))
            return false;
        AddChannel(std::move(channel));
    }
    reader.Skip(6); // reserved
    // The length field is required even when there are no descriptors: a payload that ends right
    // after its last channel fails here.
    return ReadDescriptorLoop(reader, 10, m_Descriptors, ADDITIONAL_ERRORS);
}

SectionList Vct::CreateTable() const
{
    TableBuilder builder(m_TableId, m_StreamId, m_Version);
    FieldWriter& writer = builder.BeginSection();
    writer.U8(m_ProtocolVersion);
    writer.U8(m_Channels.size());
    for (ChannelInfo_t const& channel : m_Channels) {
        WriteChannelFields(writer, channel, m_TableId == TERRESTRIAL_TABLE_ID);
        writer.Reserved(6);
        builder.WriteDescriptorLoop(10, channel.descriptors);
    }
    writer.Reserved(6);
    builder.WriteDescriptorLoop(10, m_Descriptors);
    return builder.Finish();
}

unsigned Vct::GetSectionLength() const
{
    // Adds up what CreateTable would write, without building it. Two channels without descriptors
    // count 4 + 2 * 32 = 68 bytes on top of LONG_OVERHEAD.
    unsigned length = Section::LONG_OVERHEAD + FIXED_PAYLOAD_SIZE + m_Descriptors.GetSize();
    for (ChannelInfo_t const& channel : m_Channels)
        length += CHANNEL_FIXED_SIZE + channel.descriptors.GetSize();
    return length;
}

// An unknown id is not ignored: it replaces the stored one with INVALID_TABLE_ID.
bool Vct::SetTableId(uint8_t tableId)
{
    bool const known = tableId == TERRESTRIAL_TABLE_ID || tableId == CABLE_TABLE_ID;
    m_TableId = known ? tableId : INVALID_TABLE_ID;
    return known;
}

void Vct::AddChannelDescriptor(size_t channel, Descriptor const& descriptor)
{
    // A descriptor for a channel that does not exist is dropped without a log line.
    if (channel < m_Channels.size())
        m_Channels[channel].descriptors.AddDescriptor(descriptor);
}

// Past the end the reference is to a single empty channel shared by all callers, so a result does
// not prove that the channel exists.
Vct::ChannelInfo_t const& Vct::GetChannel(size_t index) const
{
    static ChannelInfo_t const none;
    return index < m_Channels.size() ? m_Channels[index] : none;
}

} // namespace Vyr
