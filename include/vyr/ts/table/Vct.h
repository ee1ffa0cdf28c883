#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

#include <string>
#include <vector>

namespace Vyr {

/// The terrestrial or cable virtual channel table (ATSC A/65, 6.3) as a value.
///
/// For an index out of range a channel's numbers and flags read NOT_FOUND, its name and descriptors are empty.
class VYR_API Vct {
public:
    static constexpr uint8_t TERRESTRIAL_TABLE_ID = 0xC8;
    static constexpr uint8_t CABLE_TABLE_ID = 0xC9;
    static constexpr uint8_t INVALID_TABLE_ID = 0xFF;
    static constexpr unsigned NOT_FOUND = 0xFFFFFFFF;

    struct ChannelInfo_t {
        /// One byte for each of the seven UTF-16 units: its low byte. A parsed name keeps its padding of NULs.
        std::string shortName;
        uint16_t majorChannelNumber = 0;
        uint16_t minorChannelNumber = 0;
        uint8_t modulationMode = 0;
        uint32_t carrierFrequency = 0;
        uint16_t channelTsid = 0;
        uint16_t programNumber = 0;
        uint8_t etmLocation = 0;
        bool accessControlled = false;
        bool hidden = false;
        bool pathSelect = false; ///< Cable only.
        bool outOfBand = false;  ///< Cable only.
        bool hideGuide = false;
        uint8_t serviceType = 0;
        uint16_t sourceId = 0;
        DescriptorList descriptors;
    };

    explicit Vct(bool terrestrial) : m_TableId(terrestrial ? TERRESTRIAL_TABLE_ID : CABLE_TABLE_ID) {}
    explicit Vct(SectionList const& table) { ParseTable(table); }

    /// Replaces the content. What was read before a failure stays.
    bool ParseTable(SectionList const& table);
    /// One section, or none when the content outgrows its length fields.
    SectionList CreateTable() const;
    /// Whether the table_id is a VCT's; it need list no channel.
    bool GetValid() const { return m_TableId != INVALID_TABLE_ID; }
    /// The section_length that CreateTable writes.
    unsigned GetSectionLength() const;

    uint8_t GetTableId() const { return m_TableId; }
    /// Any value but a VCT's stores INVALID_TABLE_ID and fails.
    bool SetTableId(uint8_t tableId);
    uint16_t GetStreamId() const { return m_StreamId; }
    void SetStreamId(uint16_t streamId) { m_StreamId = streamId; }
    uint8_t GetVersion() const { return m_Version; }
    void SetVersion(uint8_t version) { m_Version = version; }
    unsigned GetProtocolVersion() const { return m_ProtocolVersion; }
    void SetProtocolVersion(unsigned protocolVersion) { m_ProtocolVersion = protocolVersion; }

    unsigned GetChannelCount() const { return unsigned(m_Channels.size()); }
    std::string GetShortName(size_t channel) const { return GetChannel(channel).shortName; }
    unsigned GetMajorChannelNumber(size_t channel) const
    {
        return GetField(channel, &ChannelInfo_t::majorChannelNumber);
    }
    unsigned GetMinorChannelNumber(size_t channel) const
    {
        return GetField(channel, &ChannelInfo_t::minorChannelNumber);
    }
    unsigned GetModulationMode(size_t channel) const { return GetField(channel, &ChannelInfo_t::modulationMode); }
    unsigned GetCarrierFrequency(size_t channel) const { return GetField(channel, &ChannelInfo_t::carrierFrequency); }
    unsigned GetChannelTsid(size_t channel) const { return GetField(channel, &ChannelInfo_t::channelTsid); }
    unsigned GetProgramNumber(size_t channel) const { return GetField(channel, &ChannelInfo_t::programNumber); }
    unsigned GetEtmLocation(size_t channel) const { return GetField(channel, &ChannelInfo_t::etmLocation); }
    unsigned GetAccessControlled(size_t channel) const { return GetField(channel, &ChannelInfo_t::accessControlled); }
    unsigned GetHidden(size_t channel) const { return GetField(channel, &ChannelInfo_t::hidden); }
    unsigned GetPathSelect(size_t channel) const
    {
        return m_TableId == CABLE_TABLE_ID ? GetField(channel, &ChannelInfo_t::pathSelect) : NOT_FOUND;
    }
    unsigned GetOutOfBand(size_t channel) const
    {
        return m_TableId == CABLE_TABLE_ID ? GetField(channel, &ChannelInfo_t::outOfBand) : NOT_FOUND;
    }
    unsigned GetHideGuide(size_t channel) const { return GetField(channel, &ChannelInfo_t::hideGuide); }
    unsigned GetServiceType(size_t channel) const { return GetField(channel, &ChannelInfo_t::serviceType); }
    unsigned GetSourceId(size_t channel) const { return GetField(channel, &ChannelInfo_t::sourceId); }
    unsigned GetChannelDescriptorCount(size_t channel) const { return GetChannel(channel).descriptors.GetCount(); }
    unsigned GetChannelDescriptorCount(size_t channel, uint8_t tag) const
    {
        return GetChannel(channel).descriptors.DescriptorExists(tag);
    }
    Descriptor GetChannelDescriptorByIndex(size_t channel, size_t index) const
    {
        return GetChannel(channel).descriptors[index];
    }
    void AddChannelDescriptor(size_t channel, Descriptor const& descriptor);
    void AddChannel(ChannelInfo_t channel) { m_Channels.push_back(std::move(channel)); }

    /// The additional descriptors, which follow the channels.
    unsigned GetDescriptorCount() const { return m_Descriptors.GetCount(); }
    unsigned GetDescriptorCount(uint8_t tag) const { return m_Descriptors.DescriptorExists(tag); }
    Descriptor GetDescriptorByIndex(size_t index) const { return m_Descriptors[index]; }
    /// Occurrences count from 1.
    Descriptor GetDescriptor(uint8_t tag, size_t occurrence) const
    {
        return m_Descriptors.GetDescriptor(tag, occurrence);
    }
    void AddDescriptor(Descriptor const& descriptor) { m_Descriptors.AddDescriptor(descriptor); }

private:
    bool ParseSection(ByteView payload);
    ChannelInfo_t const& GetChannel(size_t index) const;
    template <typename T>
    unsigned GetField(size_t channel, T ChannelInfo_t::* field) const
    {
        return channel < m_Channels.size() ? m_Channels[channel].*field : NOT_FOUND;
    }

    uint8_t m_TableId = INVALID_TABLE_ID;
    std::vector<ChannelInfo_t> m_Channels;
    DescriptorList m_Descriptors;
    uint16_t m_StreamId = 0;
    uint8_t m_Version = 0;
    unsigned m_ProtocolVersion = 0xFFFFFFFF;
};

} // namespace Vyr
