#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

#include <vector>

namespace Vyr {

/// The program map table of one program (ISO/IEC 13818-1, 2.4.4.8) as a value.
///
/// For an index out of range getters give 0 or an empty Descriptor. Occurrences of a tag count from 1.
class VYR_API Pmt {
public:
    static constexpr uint8_t TABLE_ID = 0x02;

    struct StreamInfo_t {
        uint32_t streamType = 0;
        uint32_t pid = 0;
        DescriptorList descriptors;
    };

    Pmt() = default;
    explicit Pmt(SectionList const& table) { ParseTable(table); }

    /// Replaces the content. What was read before a failure stays.
    bool ParseTable(SectionList const& table);
    /// One section, or none when the content outgrows its length fields.
    SectionList CreateTable() const;
    /// Whether a stream is listed.
    bool GetValid() const { return !m_Streams.empty(); }

    uint16_t GetProgramNumber() const { return m_ProgramNumber; }
    void SetProgramNumber(unsigned programNumber) { m_ProgramNumber = uint16_t(programNumber); }
    uint16_t GetPcrPid() const { return m_PcrPid; }
    void SetPcrPid(unsigned pcrPid) { m_PcrPid = uint16_t(pcrPid); }
    uint8_t GetVersion() const { return m_Version; }
    void SetVersion(uint8_t version) { m_Version = version; }

    unsigned GetProgramDescriptorCount() const { return m_ProgramDescriptors.GetCount(); }
    unsigned GetProgramDescriptorCount(uint8_t tag) const { return m_ProgramDescriptors.DescriptorExists(tag); }
    Descriptor GetProgramDescriptor(uint8_t tag, size_t occurrence) const
    {
        return m_ProgramDescriptors.GetDescriptor(tag, occurrence);
    }
    Descriptor GetProgramDescriptorByIndex(size_t index) const { return m_ProgramDescriptors[index]; }
    void AddProgramDescriptor(Descriptor const& descriptor) { m_ProgramDescriptors.AddDescriptor(descriptor); }

    size_t GetStreamCount() const { return m_Streams.size(); }
    bool IsStreamIndexValid(size_t stream) const { return stream < m_Streams.size(); }
    unsigned GetStreamType(size_t stream) const { return GetStream(stream).streamType; }
    unsigned GetStreamPid(size_t stream) const { return GetStream(stream).pid; }
    DescriptorList const& GetStreamDescriptors(size_t stream) const { return GetStream(stream).descriptors; }
    unsigned GetStreamDescriptorCount(size_t stream) const { return GetStreamDescriptors(stream).GetCount(); }
    unsigned GetStreamDescriptorCount(size_t stream, uint8_t tag) const
    {
        return GetStreamDescriptors(stream).DescriptorExists(tag);
    }
    Descriptor GetStreamDescriptor(size_t stream, uint8_t tag, size_t occurrence) const
    {
        return GetStreamDescriptors(stream).GetDescriptor(tag, occurrence);
    }
    Descriptor GetStreamDescriptorByIndex(size_t stream, size_t index) const
    {
        return GetStreamDescriptors(stream)[index];
    }
    void AddStreamDescriptor(size_t stream, Descriptor const& descriptor);
    void AddStream(unsigned streamType, unsigned pid) { InsertStream(streamType, pid, m_Streams.size()); }
    /// Inserts before `index`, or appends when that is out of range.
    void InsertStream(unsigned streamType, unsigned pid, size_t index);

private:
    StreamInfo_t const& GetStream(size_t index) const;

    std::vector<StreamInfo_t> m_Streams;
    DescriptorList m_ProgramDescriptors;
    uint16_t m_ProgramNumber = 0;
    uint16_t m_PcrPid = 0;
    uint8_t m_Version = 0;
};

} // namespace Vyr
