/*
 * Converts a service description table between sections and a list of services with flags and
 * descriptors. ParseTable feeds each non-empty payload to ParseSection, which appends what
 * ReadService returns, so the services of all sections end up in one list. CreateTable goes the
 * other way and begins a new section when the next service would overfill the current one.
 */
#include <vyr/ts/table/Sdt.h>

#include "ts/table/TableBuilder.h"
#include "ts/table/TableReader.h"

#include <qen/Log.h>

#include <algorithm>

namespace Vyr {
namespace {

// 16 bits of service id, 6 reserved, 2 flags, 3 of running status, 1 flag and 12 of loop length
// make 40 bits, or 5 bytes.
constexpr size_t SERVICE_FIXED_SIZE = 5;
/// What a section_length of 1021 leaves for the services.
constexpr size_t MAX_SERVICE_LOOP_SIZE = 1009;

std::optional<Sdt::ServiceInfo_t> ReadService(FieldReader& reader)
{
    Sdt::ServiceInfo_t service;
    service.serviceId = reader.U16();
    reader.Skip(6); // reserved_future_use
    service.eitScheduleFlag = reader.Flag();
    service.eitPresentFollowingFlag = reader.Flag();
    service.runningStatus = reader.Bits(3);
    service.freeCaMode = reader.Flag();
    auto const loop = ReadLoop(reader, 12, "Invalid SDT Program Info Length %u");
    if (!loop)
        return std::nullopt;
    // The second test asks whether a length was read, not whether it is non-zero. When the loop
    // ends right after a tag, that byte is dropped without a log line and the service is still
    // returned.
    if (auto const cut = ReadDescriptors(*loop, service.descriptors); cut && cut->length) {
        Qen::MyPrintf("Invalid SDT Serice Info Descriptor Length %u", *cut->length);
        // A cut descriptor is kept at its declared length, with the bytes at hand copied to its
        // front: declared 10 with 4 in the loop fills the first 4. The copy fits because
        // ReadDescriptors reports a length here only when it exceeds the bytes left.
        Descriptor const padded(cut->tag, *cut->length);
        std::ranges::copy(cut->contents, padded.GetContents().data());
        service.descriptors.AddDescriptor(padded);
    }
    return service;
}

} // namespace

bool Sdt::ParseTable(SectionList const& table)
{
    m_Services.clear();
    if (!CheckTableId(table.GetTableId() == TABLE_ID, "SDT") || !CheckLongForm(table, "SDT"))
        return false;
    m_Version = table.GetVersion();
    m_StreamId = table.GetTableIdExtension();
    return std::ranges::all_of(GetPayloads(table), [this](ByteView payload) { return ParseSection(payload); });
}

bool Sdt::ParseSection(ByteView payload)
{
    FieldReader reader(payload);
    uint16_t const originalNetworkId = reader.U16();
    reader.Skip(8); // reserved_future_use
    if (!reader.Ok())
        return true; // too short for a service; the other sections still count
    // Stored only once the fixed fields are known to be complete, so a short section does not
    // overwrite the id taken from another one.
    m_OriginalNetworkId = originalNetworkId;

    while (!reader.AtEnd()) {
        auto service = ReadService(reader);
        if (!service)
            return false;
        AddService(std::move(*service));
    }
    return true;
}

SectionList Sdt::CreateTable() const
{
    TableBuilder builder(TABLE_ID, m_StreamId, m_Version);
    auto service = m_Services.begin();
    // The body runs at least once, so a table without services still gets a section that carries
    // the network id.
    do {
        FieldWriter& writer = builder.BeginSection();
        writer.U16(m_OriginalNetworkId);
        writer.Reserved(8);
        // The size count starts afresh in each section while the service iterator carries on where
        // the last section stopped.
        for (size_t used = 0; service != m_Services.end(); ++service) {
            size_t const size = SERVICE_FIXED_SIZE + service->descriptors.GetSize();
            // With 600 bytes used, a service of 500 would make 1100 and moves to the next section.
            // A service above the limit is still taken into an empty section; without the test for
            // 0 the outer loop would open empty sections for ever.
            if (used != 0 && used + size > MAX_SERVICE_LOOP_SIZE)
                break;
            used += size;
            writer.U16(service->serviceId);
            writer.Reserved(6);
            writer.Flag(service->eitScheduleFlag);
            writer.Flag(service->eitPresentFollowingFlag);
            writer.Bits(service->runningStatus, 3);
            writer.Flag(service->freeCaMode);
            builder.WriteDescriptorLoop(12, service->descriptors);
        }
    } while (service != m_Services.end());
    return builder.Finish();
}

Sdt::ServiceInfo_t const& Sdt::GetService(size_t index) const
{
    static ServiceInfo_t const none;
    return index < m_Services.size() ? m_Services[index] : none;
}

} // namespace Vyr
