#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>
#include <vyr/ts/descriptor/StreamType.h>

#include <vector>

namespace Vyr {

/// service_location_descriptor (ATSC A/65, 6.9.5): the elementary streams of a virtual channel.
///
/// For an index out of range getters give 0 or nothing, and setters do nothing.
class VYR_API ServiceLocationDescriptor : public Descriptor {
public:
    struct StreamInfo_t {
        StreamType_e streamType{};
        uint16_t pid = 0;
        /// ISO_639_language_code: three bytes.
        ByteSlice language;
    };

    ServiceLocationDescriptor() = default;
    /// Views the descriptor's bytes; call Parse to read them.
    explicit ServiceLocationDescriptor(Descriptor const& descriptor) : Descriptor(descriptor) {}

    /// Appends the descriptor's elements; those read before a failure stay.
    bool Parse();
    /// Holds the first 42 elements, as no more fit. Languages are cut or padded with zeros to three bytes.
    Descriptor CreateDescriptor() const;

    uint16_t GetPcrPid() const { return m_PcrPid; }
    void SetPcrPid(uint16_t pid) { m_PcrPid = pid; }

    size_t GetStreamCount() const { return m_Streams.size(); }
    StreamInfo_t GetStreamInfo(size_t index) const;
    StreamType_e GetStreamType(size_t index) const { return GetStreamInfo(index).streamType; }
    void SetStreamType(size_t index, StreamType_e type);
    uint16_t GetStreamPid(size_t index) const { return GetStreamInfo(index).pid; }
    void SetStreamPid(size_t index, uint16_t pid);
    ByteSlice GetStreamIso639LanguageCode(size_t index) const { return GetStreamInfo(index).language; }
    void SetStreamIso639LanguageCode(size_t index, ByteSlice const& language);
    void AddStream(StreamInfo_t const& stream) { m_Streams.push_back(stream); }
    /// Inserts before `index`, or appends when that is out of range.
    void InsertStream(StreamInfo_t const& stream, size_t index);

private:
    uint16_t m_PcrPid = 0x1FFF;
    std::vector<StreamInfo_t> m_Streams;
};

} // namespace Vyr
