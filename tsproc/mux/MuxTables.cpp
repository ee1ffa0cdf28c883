/*
 * Turns a program map into ready-made TS packets for PAT, PMTs, SDT, TVCT and MGT, then hands them
 * out one at a time when their repetition interval has passed. Build makes each table anew and
 * keeps its packets in the members, and TakeDuePacket walks a cycle of pointers into them.
 * SendTableData fills that cycle from the timers of PAT, PMT and MGT, and GetTimeBeforeDue
 * foretells when it next will. Build must run before packets are asked for, and the pointers it
 * has given out refer to the old packets once it runs again.
 */
#include "tsproc/mux/MuxTables.h"

#include <qen/Log.h>
#include <vyr/ts/descriptor/AudioDescriptors.h>
#include <vyr/ts/descriptor/RegistrationDescriptor.h>
#include <vyr/ts/descriptor/ServiceDescriptor.h>
#include <vyr/ts/descriptor/StreamType.h>
#include <vyr/ts/table/Mgt.h>
#include <vyr/ts/table/Pat.h>
#include <vyr/ts/table/Pmt.h>
#include <vyr/ts/table/Sdt.h>
#include <vyr/ts/table/Vct.h>

#include <algorithm>
#include <optional>

namespace Vyr {
namespace {

using Type = Program::StreamType_e;
using enum TsTransportGenerator::TsStandard_e;

constexpr uint16_t PAT_PID = 0x0000;
constexpr uint16_t SDT_PID = 0x0011;
constexpr uint16_t PSIP_BASE_PID = 0x1FFB;
constexpr uint32_t MGT_INTERVAL_MS = 125;
// The version_number field has 5 bits, so it counts 0 to 31 and starts over.
constexpr uint8_t VERSION_COUNT = 32;
constexpr uint32_t RUNNING_STATUS_RUNNING = 4;
constexpr uint8_t SERVICE_TYPE_ATSC_TELEVISION = 2;
// What fits in a section of 1024 bytes.
constexpr size_t PROGRAMS_PER_PAT_SECTION = 253;
// A channel without descriptors takes 32 bytes: 31 of them take 992, and a 32nd would leave no
// room for the section's header and CRC.
constexpr size_t CHANNELS_PER_TVCT_SECTION = 31;

// An output number of 0 means that none was set, and the map's key stands in. PAT, PMT, SDT and
// TVCT all take the number from here, so that they name a program alike.
uint16_t GetProgramNumber(ProgramMap::value_type const& entry)
{
    return uint16_t(entry.second.m_OutputProgramNumber != 0 ? entry.second.m_OutputProgramNumber : entry.first);
}

// The PAT announces this PID and the PMT's packets are sent on it, so both must get it here. The
// key stands in for a PID of 0.
uint16_t GetPmtPid(ProgramMap::value_type const& entry)
{
    return (entry.second.m_PmtPid != 0 ? entry.second.m_PmtPid : entry.first) % TsPacket::PID_COUNT;
}

// ATSC has stream types of its own for AC-3 and E-AC-3, and elsewhere they go as private data. A
// private stream's type says nothing of its format: that is left to the stream's own descriptors
// and to CreateFormatDescriptor.
StreamType_e GetStreamTypeCode(Type type, bool isAtsc)
{
    switch (type) {
    case Type::Mpeg1Audio: return StreamType_e::Mpeg1Audio;
    case Type::Mpeg2Audio: return StreamType_e::Mpeg2Audio;
    case Type::AacRawAudio:
    case Type::AacAdtsAudio: return StreamType_e::AacAdtsAudio;
    case Type::AacLoasAudio: return StreamType_e::AacLatmAudio;
    case Type::Ac3Audio: return isAtsc ? StreamType_e::Ac3Audio : StreamType_e::PrivateData;
    case Type::Eac3Audio: return isAtsc ? StreamType_e::Eac3Audio : StreamType_e::PrivateData;
    case Type::J2kVideo: return StreamType_e::J2kVideo;
    case Type::AvcVideo: return StreamType_e::AvcVideo;
    case Type::HevcVideo: return StreamType_e::HevcVideo;
    case Type::Mpeg2Video: return StreamType_e::Mpeg2Video;
    case Type::AvsPlusVideo: return StreamType_e::AvsPlusVideo;
    case Type::Avs2Video: return StreamType_e::Avs2Video;
    case Type::Scte35: return StreamType_e::Scte35;
    case Type::Ac4Audio:
    case Type::S302Audio:
    case Type::DraAudio:
    case Type::Smpte2038:
    case Type::DvbSubtitles:
    case Type::Teletext: return StreamType_e::PrivateData;
    default: return StreamType_e::Reserved;
    }
}

Descriptor CreateRegistration(uint32_t formatIdentifier)
{
    RegistrationDescriptor_t registration;
    registration.formatIdentifier = formatIdentifier;
    return registration.CreateDescriptor();
}

// Only a registration with the same identifier counts as present. A stream registered under
// another one still gets this one as well.
std::optional<Descriptor> CreateMissingRegistration(Program::Stream_t const& stream, uint32_t formatIdentifier)
{
    for (Descriptor const& descriptor : stream.m_Descriptors)
        if (descriptor.GetTag() == DescriptorTag::REGISTRATION &&
            RegistrationDescriptor_t(descriptor).formatIdentifier == formatIdentifier)
            return std::nullopt;
    return CreateRegistration(formatIdentifier);
}

/// The descriptor that tells what a stream of private data is.
std::optional<Descriptor> CreateFormatDescriptor(Program::Stream_t const& stream, bool isDvb)
{
    switch (stream.m_Type) {
    case Type::Ac3Audio: return isDvb ? std::optional(Ac3Descriptor().GetDescriptor()) : std::nullopt;
    case Type::Eac3Audio: return isDvb ? std::optional(Eac3Descriptor().GetDescriptor()) : std::nullopt;
    case Type::Ac4Audio: return isDvb ? Ac4Descriptor().GetDescriptor() : CreateRegistration(FormatIdentifier::AC4);
    case Type::S302Audio: return CreateMissingRegistration(stream, FormatIdentifier::SMPTE_302M);
    case Type::Smpte2038: return CreateMissingRegistration(stream, FormatIdentifier::SMPTE_2038);
    default: return std::nullopt;
    }
}

// A program without a virtual channel is given channel 1-1 and the id of the stream it is sent in.
Vct::ChannelInfo_t CreateChannel(ProgramMap::value_type const& entry, uint16_t transportStreamId)
{
    Program const& program = entry.second;
    bool const isKnown = program.m_HasVirtualChannel != 0;
    return {
        .shortName = program.m_ServiceName,
        .majorChannelNumber = uint16_t(isKnown ? program.m_MajorChannelNumber : 1),
        .minorChannelNumber = uint16_t(isKnown ? program.m_MinorChannelNumber : 1),
        .modulationMode = uint8_t(isKnown ? program.m_ModulationMode : 0),
        .channelTsid = uint16_t(isKnown ? program.m_ChannelTsid : transportStreamId),
        .programNumber = GetProgramNumber(entry),
        .serviceType = SERVICE_TYPE_ATSC_TELEVISION,
        .sourceId = 1,
    };
}

/// Spreads the programs over as many sections as they need, for a builder that makes one.
template <typename Table, typename AddProgram>
SectionList CreateSections(Table const& blank, ProgramMap const& programs, size_t perSection, AddProgram const& add)
{
    // Rounds up, and makes at least one section so that an empty map still yields a table. With
    // 253 to a section, 253 programs give (253 + 252) / 253 = 1 section, and 254 give 2, the
    // second with a single program.
    size_t const count = std::max<size_t>((programs.size() + perSection - 1) / perSection, 1);
    SectionList table;
    if (!table.SetSectionCount(count))
        return table;
    auto entry = programs.begin();
    for (size_t number = 0; number < count; ++number) {
        Table part = blank;
        for (size_t i = 0; i < perSection && entry != programs.end(); ++i)
            add(part, *entry++);
        auto const section = part.CreateTable().GetSection(0);
        // Each part was built as if it were the whole table, so its place is written in
        // afterwards: of two sections, the first gets 0 of 1 and the second 1 of 1. Finalize has
        // to follow, because a section's CRC covers these bytes.
        section->SetSegment(uint8_t(number), uint8_t(count - 1));
        section->Finalize();
        table.SetSection(number, section);
    }
    return table;
}

// The time must have passed the interval, not just reached it: at 100 ms a turn comes after
// 100,001 microseconds. The next interval counts from now and not from when the turn was due, so a
// late call is not followed by a burst to catch up.
bool TakeTurn(uint64_t& lastTime, uint64_t now, uint32_t intervalMs)
{
    if (now - lastTime <= uint64_t{intervalMs} * 1000)
        return false;
    lastTime = now;
    return true;
}

} // namespace

unsigned MuxTables::Translate(Type type, Standard standard)
{
    return unsigned(GetStreamTypeCode(type, standard == TS_STANDARD_ATSC || standard == TS_STANDARD_ATSC_NO_PSIP));
}

void MuxTables::Version::Stamp(SectionList const& table)
{
    // The content is gathered before the number is written, so that the number itself never looks
    // like a change.
    std::vector<unsigned char> content;
    for (size_t i = 0; i < table.GetSectionCount(); ++i) {
        ByteSlice const bytes = table.GetSection(i)->GetSectionBuffer();
        content.insert(content.end(), bytes.begin(), bytes.end());
    }
    // A table without content leaves the number and the last known content as they were, and the
    // next real table is compared with that.
    if (content.empty())
        return;
    // Contents A, B, B, A get the numbers 0, 1, 1, 2: only the table just before counts, and going
    // back to an older content is a change too.
    if (!m_Content.empty() && content != m_Content)
        m_Number = (m_Number + 1) % VERSION_COUNT;
    m_Content = std::move(content);

    for (size_t i = 0; i < table.GetSectionCount(); ++i) {
        table.GetSection(i)->SetVersion(m_Number);
        table.GetSection(i)->Finalize();
    }
}

/// The first tables leave one interval later. A map that replaces one keeps its repetition, so that no PAT or PMT
/// comes later for the change (ETSI TR 101 290, 1.3 and 1.5); its MGT leads, so that it describes the rest.
void MuxTables::Build(ProgramMap const& programs, PatInfo_t const& patInfo, Standard standard, uint64_t now)
{
    bool const isReplacing = std::exchange(m_IsBuilt, true);
    // The cycle points into the packets that the calls below replace, so it must be dropped first,
    // even when only part of it was sent.
    m_Cycle.clear();
    m_SentOfCycle = 0;
    m_Pids.clear();
    CreatePat(programs, patInfo);
    CreatePmt(programs, standard);
    CreateSdt(programs, patInfo);
    // The MGT lists the version and size of the TVCT, which therefore has to be built and stamped
    // before it.
    CreateMgt(CreateTvct(programs, patInfo));
    if (!isReplacing) {
        m_LastPatTime = m_LastPmtTime = m_LastMgtTime = now;
        return;
    }
    // Puts the last MGT just over one interval back, so that it is due at once: at 1,000,000 this
    // gives 874,999, which is 125,001 ago. Near the start of the stream it stops at 0 instead of
    // wrapping round.
    m_LastMgtTime = now - std::min(now, uint64_t{MGT_INTERVAL_MS} * 1000 + 1);
}

void MuxTables::CreatePat(ProgramMap const& programs, PatInfo_t const& patInfo)
{
    Pat blank;
    blank.SetStreamId(patInfo.m_TransportStreamId);
    // PAT and SDT carry the version that the caller gives, whereas PMT, TVCT and MGT count their
    // own by content.
    blank.SetVersion(patInfo.m_Version);
    auto const add = [](Pat& pat, auto const& entry) { pat.AddProgram(GetProgramNumber(entry), GetPmtPid(entry)); };
    m_PatPackets = PacketTableData(CreateSections(blank, programs, PROGRAMS_PER_PAT_SECTION, add), PAT_PID);
}

void MuxTables::CreatePmt(ProgramMap const& programs, Standard standard)
{
    m_PmtPackets.clear();
    for (auto const& entry : programs) {
        Program const& program = entry.second;
        Pmt pmt;
        pmt.SetProgramNumber(GetProgramNumber(entry));
        pmt.SetPcrPid(program.m_PcrPid);
        for (Descriptor const& descriptor : program.m_ProgramDescriptors)
            pmt.AddProgramDescriptor(descriptor);
        for (Program::Stream_t const& stream : program.m_Streams) {
            // The count before adding is the index of the stream about to be added, which its
            // descriptors need.
            size_t const index = pmt.GetStreamCount();
            pmt.AddStream(Translate(stream.m_Type, standard), stream.m_Pid);
            for (Descriptor const& descriptor : stream.m_Descriptors)
                pmt.AddStreamDescriptor(index, descriptor);
            if (auto const descriptor = CreateFormatDescriptor(stream, standard == TS_STANDARD_DVB))
                pmt.AddStreamDescriptor(index, *descriptor);
        }

        SectionList const table = pmt.CreateTable();
        // The versions outlive the packets cleared above, so a program that leaves the map and
        // comes back goes on from its last number.
        m_PmtVersions[pmt.GetProgramNumber()].Stamp(table);
        m_PmtPackets.emplace(GetPmtPid(entry), PacketTableData(table, GetPmtPid(entry)));
    }
}

void MuxTables::CreateSdt(ProgramMap const& programs, PatInfo_t const& patInfo)
{
    Sdt sdt;
    sdt.SetStreamId(patInfo.m_TransportStreamId);
    sdt.SetVersion(patInfo.m_Version);
    for (auto const& entry : programs) {
        ServiceDescriptor descriptor;
        descriptor.SetServiceType(entry.second.m_ServiceType);
        descriptor.SetServiceProvider(ByteSlice::CopyOf(AsBytes(entry.second.m_ProviderName)));
        descriptor.SetServiceName(ByteSlice::CopyOf(AsBytes(entry.second.m_ServiceName)));

        Sdt::ServiceInfo_t service{.runningStatus = RUNNING_STATUS_RUNNING, .serviceId = GetProgramNumber(entry)};
        service.descriptors.AddDescriptor(descriptor.CreateDescriptor());
        sdt.AddService(std::move(service));
    }
    m_SdtPackets = PacketTableData(sdt.CreateTable(), SDT_PID);
}

SectionList MuxTables::CreateTvct(ProgramMap const& programs, PatInfo_t const& patInfo)
{
    Vct blank(true);
    blank.SetStreamId(patInfo.m_TransportStreamId);
    blank.SetProtocolVersion(0);
    // The stream id set on the blank is copied into each part, and so reaches the channels without
    // capturing anything.
    auto const add = [](Vct& vct, auto const& entry) { vct.AddChannel(CreateChannel(entry, vct.GetStreamId())); };
    SectionList const table = CreateSections(blank, programs, CHANNELS_PER_TVCT_SECTION, add);
    m_TvctVersion.Stamp(table);
    m_TvctPackets = PacketTableData(table, PSIP_BASE_PID);
    return table;
}

// A new TVCT version alters the entry here, so the MGT's own content changes and its version moves
// on as well.
void MuxTables::CreateMgt(SectionList const& tvct)
{
    Mgt::TableInfo_t entry{.tableType = Mgt::TVCT_CURRENT, .pid = PSIP_BASE_PID, .version = tvct.GetVersion()};
    for (size_t i = 0; i < tvct.GetSectionCount(); ++i)
        entry.numberBytes += uint32_t(tvct.GetSection(i)->GetSectionSize());
    Mgt mgt;
    mgt.AddTable(entry);
    SectionList const table = mgt.CreateTable();
    m_MgtVersion.Stamp(table);
    m_MgtPackets = PacketTableData(table, PSIP_BASE_PID);
}

MuxTables::Packets MuxTables::PacketTableData(SectionList const& table, unsigned pid)
{
    // Every table is listed, also one that the current standard never sends, and a PID shared by
    // tables is listed once for each: TVCT and MGT both add theirs.
    m_Pids.push_back(uint16_t(pid));
    ByteSlice const bytes(table.GetTotalPacketsSize());
    Packets packets;
    for (size_t i = 0, count = table.SerializeIntoPackets(bytes, pid); i < count; ++i)
        packets.emplace_back(bytes.Sub(i * TsPacket::SIZE, TsPacket::SIZE));
    // With no packets the table adds nothing to a cycle, and this message is the only sign that it
    // is left out.
    if (packets.empty())
        Qen::MyPrintf("%s()%d: The table for PID %u is too large to send.", __func__, __LINE__, pid);
    return packets;
}

TsPacket* MuxTables::TakeDuePacket(uint64_t now, Standard standard, uint32_t patInterval, uint32_t pmtInterval)
{
    // The timers are looked at only between cycles. With three packets due, three calls return
    // them, the fourth returns null and clears the cycle, and the fifth looks at the timers again.
    if (m_Cycle.empty())
        SendTableData(now, standard, patInterval, pmtInterval);
    if (m_SentOfCycle < m_Cycle.size())
        return m_Cycle[m_SentOfCycle++];
    m_Cycle.clear();
    m_SentOfCycle = 0;
    return nullptr;
}

uint64_t MuxTables::GetTimeBeforeDue(uint64_t now, Standard standard, uint32_t patInterval, uint32_t pmtInterval) const
{
    if (m_SentOfCycle < m_Cycle.size())
        return 0;
    auto const due = [now](uint64_t lastTime, uint32_t intervalMs) { // the first time that TakeTurn takes
        // The extra microsecond matches the strict comparison in TakeTurn. Without it the caller
        // would come back one microsecond early and get nothing.
        uint64_t const at = lastTime + uint64_t{intervalMs} * 1000 + 1;
        return at > now ? at - now : 0;
    };
    uint64_t before = std::min(due(m_LastPatTime, patInterval), due(m_LastPmtTime, pmtInterval));
    // The MGT's timer counts only where SendTableData uses it. Under another standard it is never
    // renewed, and would soon make this return 0 for good.
    if (standard == TS_STANDARD_ATSC)
        before = std::min(before, due(m_LastMgtTime, MGT_INTERVAL_MS));
    return before;
}

void MuxTables::SendTableData(uint64_t now, Standard standard, uint32_t patInterval, uint32_t pmtInterval)
{
    if (TakeTurn(m_LastPatTime, now, patInterval))
        Offer(m_PatPackets);
    if (standard == TS_STANDARD_ATSC && TakeTurn(m_LastMgtTime, now, MGT_INTERVAL_MS))
        Offer(m_MgtPackets);
    // All PMTs share one timer, and SDT or TVCT goes with them. ATSC without PSIP gets only PAT
    // and PMTs.
    if (TakeTurn(m_LastPmtTime, now, pmtInterval)) {
        for (auto& [pid, packets] : m_PmtPackets)
            Offer(packets);
        if (standard == TS_STANDARD_DVB)
            Offer(m_SdtPackets);
        else if (standard == TS_STANDARD_ATSC)
            Offer(m_TvctPackets);
    }
}

// Adds pointers and no copies: the packets stay in their table's member and are used again in each
// cycle.
void MuxTables::Offer(Packets& packets)
{
    for (TsPacket& packet : packets)
        m_Cycle.push_back(&packet);
}

} // namespace Vyr
