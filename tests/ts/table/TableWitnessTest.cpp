/*
 * Compares the table classes with other readers of the same streams: ffprobe, tshark and
 * libdvbpsi. In one direction FindTable gathers a section from a transport stream, a table class
 * parses it, and the values are set against what the other program prints for that file. In the
 * other direction a table is built through setters, Packetize turns it into packets, and the other
 * program reads those. Most results are flattened into lists of numbers, so the order of the
 * requested fields and the order of the expected values have to match.
 */
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/PsipWitness.h"
#include "support/Witness.h"
#include "ts/ModelFixtures.h"

#include <vyr/ts/descriptor/DvbText.h>
#include <vyr/ts/descriptor/ServiceDescriptor.h>
#include <vyr/ts/descriptor/ServiceLocationDescriptor.h>
#include <vyr/ts/table/Cat.h>
#include <vyr/ts/table/Mgt.h>
#include <vyr/ts/table/Nit.h>
#include <vyr/ts/table/Pat.h>
#include <vyr/ts/table/Pmt.h>
#include <vyr/ts/table/Sdt.h>
#include <vyr/ts/table/Stt.h>
#include <vyr/ts/table/Tdt.h>
#include <vyr/ts/table/Vct.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using Numbers = std::vector<uint64_t>;
using testing::ElementsAre;

/// The first table with that id on the PID. It must have one section, the first in its packet.
SectionList FindTable(Bytes const& stream, unsigned pid, uint8_t tableId)
{
    Bytes bytes;
    // A last piece shorter than a packet is left out.
    for (size_t offset = 0; offset + TsPacket::SIZE <= stream.size(); offset += TsPacket::SIZE) {
        TsPacket const packet(ToSlice(ByteView(stream).subspan(offset, TsPacket::SIZE)));
        ByteSlice const payload = packet.GetPayload();
        if (packet.GetPid() != pid || payload.empty())
            continue;
        // A start packet drops what was gathered before and begins after the pointer field and the
        // bytes it skips. Continuation packets count only once a start has been seen.
        if (packet.GetPayloadUnitStartIndicator())
            bytes.assign(payload.data() + 1 + payload[0], payload.data() + payload.size());
        else if (!bytes.empty())
            Append(bytes, payload);
        // Tried after each packet. GetSectionBuffer leaves out the stuffing behind the section,
        // which would otherwise fail the length check in IsConsistent. A section that is still
        // incomplete fails it as well, and the loop goes on gathering.
        Section const section(Section(ToSlice(bytes), false).GetSectionBuffer(), false);
        if (section.GetTableId() == tableId && section.IsConsistent())
            return TableOf({section});
    }
    // Throwing ends the test here, so callers need not check for an empty table.
    throw std::runtime_error("no table " + std::to_string(tableId) + " on PID " + std::to_string(pid));
}

Bytes Packetize(SectionList const& table, unsigned pid)
{
    ByteSlice const output(table.GetTotalPacketsSize());
    size_t const count = table.SerializeIntoPackets(output, pid);
    // SerializeIntoPackets leaves the counter at 0 in each packet, and a reader may take packets
    // with equal counters for repeats. The slice shares its memory with output, so the counter
    // lands there. Counting starts at 0 in each call, so the tables of one PID belong in one call.
    for (size_t i = 0; i < count; ++i)
        TsPacket(output.Sub(i * TsPacket::SIZE, TsPacket::SIZE)).SetContinuityCounter(uint8_t(i));
    return {output.data(), output.data() + output.size()};
}

/// All numbers of a row of tshark's, column after column.
Numbers NumbersOf(std::vector<std::string> const& row)
{
    Numbers numbers;
    for (auto const& column : row) {
        // Base 0 accepts both 0x1b and 27, since the fields differ in how they are printed. A row
        // of "1" and "7,0" becomes 1, 7, 0.
        for (auto const& value : Split(column, ','))
            numbers.push_back(std::stoull(value, nullptr, 0));
    }
    return numbers;
}

/// Compares numbers, PIDs and names of the programs.
void ExpectProgramsAgreeWithFfprobe(std::string const& path, size_t programCount)
{
    Bytes const stream = ReadFile(path);
    Pat const pat(FindTable(stream, 0, Pat::TABLE_ID));
    Sdt const sdt(FindTable(stream, 0x11, Sdt::TABLE_ID));
    // The count leaves out the network PID entry, so each index below is a real program.
    ASSERT_EQ(pat.GetProgramCount(), programCount);

    // Keyed by service id, which in DVB equals the program number, so the PAT loop below can look
    // the names up.
    std::map<unsigned, std::string> names;
    for (size_t i = 0; i < sdt.GetServiceCount(); ++i) {
        // The service descriptor has to be the first one of its service.
        ServiceDescriptor service(sdt.GetServiceDescriptorByIndex(i, 0));
        ASSERT_TRUE(service.Parse());
        names[sdt.GetServiceIdByIndex(i)] =
            CodecToUTF8(ToText(service.GetServiceName())) + ',' + CodecToUTF8(ToText(service.GetServiceProvider()));
    }
    std::vector<std::string> ours;
    for (size_t i = 0; i < programCount; ++i) {
        Pmt const pmt(FindTable(stream, pat.GetPidFromIndex(i), Pmt::TABLE_ID));
        std::ostringstream line;
        // The columns follow the order of the ffprobe query below. The comma at the end closes the
        // provider's name, so that a longer name does not match as a prefix.
        line << pmt.GetProgramNumber() << ',' << pmt.GetStreamCount() << ',' << pat.GetPidFromIndex(i) << ','
             << pmt.GetPcrPid() << ',' << names[pat.GetProgramNumberFromIndex(i)] << ',';
        ours.push_back(line.str());
    }
    auto const probed = Split(
        CommandOutput("ffprobe -v quiet -of csv=p=0 -show_entries "
                      "program=program_num,nb_streams,pmt_pid,pcr_pid:program_tags=service_name,service_provider " +
                      Quote(path)));
    // Each program may stand in any row, and ffprobe may print more after the fields compared.
    for (auto const& line : ours)
        EXPECT_THAT(probed, testing::Contains(testing::StartsWith(line)));
}

void ExpectStreamsAndNetworkAgreeWithTshark(std::string const& path)
{
    Bytes const stream = ReadFile(path);
    auto const rows = TsharkFields(
        path, {"mp2t.pid", "mpeg_pmt.stream.type", "mpeg_pmt.stream.elementary_pid", "mpeg_descr.tag"}, "mpeg_pmt");
    ASSERT_FALSE(rows.empty());
    // A PMT is repeated throughout the stream; the set leaves one row for each distinct content.
    // Each is compared with the first PMT on its PID, so the PMTs must not change within the file.
    for (auto const& row : std::set(rows.begin(), rows.end())) {
        unsigned const pid = std::stoul(row[0], nullptr, 0);
        SectionList const table = FindTable(stream, pid, Pmt::TABLE_ID);
        Pmt const pmt(table);
        // tshark puts all the descriptor tags of a packet in one column, so the program's tags
        // come first and then those of each stream, in the order of the section.
        Numbers types, pids, tags;
        for (size_t i = 0; i < pmt.GetProgramDescriptorCount(); ++i)
            tags.push_back(pmt.GetProgramDescriptorByIndex(i).GetTag());
        for (size_t i = 0; i < pmt.GetStreamCount(); ++i) {
            types.push_back(pmt.GetStreamType(i));
            pids.push_back(pmt.GetStreamPid(i));
            for (Descriptor const& descriptor : pmt.GetStreamDescriptors(i))
                tags.push_back(descriptor.GetTag());
        }
        // Compared column by column, so that a number cannot slip from one field into the next
        // unnoticed.
        EXPECT_EQ(std::tuple(types, pids, tags),
                  std::tuple(NumbersOf({row[1]}), NumbersOf({row[2]}), NumbersOf({row[3]})));
    }

    Nit const nit(FindTable(stream, 0x10, Nit::ACTUAL_TABLE_ID));
    Numbers ours = {nit.GetNetworkId(), nit.GetVersion()};
    for (size_t i = 0; i < nit.GetNetworkDescriptorCount(); ++i)
        ours.push_back(nit.GetNetworkDescriptorByIndex(i).GetTag());
    // Only the first transport stream is read, so the NIT of the file should list just one.
    for (size_t i = 0; i < nit.GetTsDescriptorCount(0); ++i)
        ours.push_back(nit.GetTsDescriptorByIndex(0, i).GetTag());
    EXPECT_EQ(ours,
              NumbersOf(TsharkFields(path, {"dvb_nit.sid", "dvb_nit.version", "mpeg_descr.tag"}, "dvb_nit").at(0)));
}

TEST(TableWitness, ReadsAnFfmpegMultiplex)
{
    // The sine source is mapped twice to give both audio streams. Program 7 gets the video and the
    // AC-3, program 9 the MP2. The flags ask for DVB signalling and for a NIT, which ffmpeg does
    // not write unless told to.
    auto const path = Ffmpeg("-f lavfi -i testsrc2=s=64x64:d=0.4 -f lavfi -i sine=d=0.4 -map 0 -map 1 -map 1 "
                             "-c:v mpeg2video -c:a:0 ac3 -c:a:1 mp2 -program title=M6:program_num=7:st=0:st=1 "
                             "-program title=Radio:program_num=9:st=2 -mpegts_flags system_b+nit",
                             "ts");
    ExpectProgramsAgreeWithFfprobe(path, 2);
    ExpectStreamsAndNetworkAgreeWithTshark(path);
}

TEST(TableWitness, ReadsABroadcastMultiplex)
{
    VYR_REQUIRE_CAPTURE("dvb-multiplex.ts");
    ExpectProgramsAgreeWithFfprobe(CapturePath("dvb-multiplex.ts"), 8);
    ExpectStreamsAndNetworkAgreeWithTshark(CapturePath("dvb-multiplex.ts"));
}

TEST(TableWitness, TsharkAcceptsOurPsiAndSi)
{
    Pat pat;
    // A PID has 13 bits: 0x2100 must come out as 0x100, the PID on which the PMT is sent below.
    pat.AddProgram(7, 0x2100);
    pat.SetNitPid(0x10);
    Pmt pmt;
    pmt.SetProgramNumber(7);
    pmt.SetPcrPid(0x101);
    pmt.AddStream(0x1B, 0x101);
    pmt.AddStream(0x06, 0x102);
    pmt.AddStreamDescriptor(1, HexDescriptor("6a0100"));
    Cat cat;
    // The CA descriptor ends in e123, three reserved bits followed by the PID 0x123.
    cat.AddDescriptor(HexDescriptor("0904 2610 e123"));
    // Two sections with one transport stream each. After parsing they are written again as a
    // single section, as the ids 1 and 3 in one row show.
    Nit nit(HexTable(0x40, {"f003 400141 f006 00010002f000", "f000 f006 00030002f000"}));
    nit.SetNetworkId(5);
    Tdt tdt;
    // 12:34:56 UTC on 1 January 2024.
    tdt.SetUtcTime(1'704'112'496);
    Bytes const stream =
        Join({Packetize(pat.CreateTable(), 0), Packetize(pmt.CreateTable(), 0x100), Packetize(cat.CreateTable(), 1),
              Packetize(nit.CreateTable(), 0x10), Packetize(tdt.CreateTable(), 0x14)});

    // One row for each packet, in the order of the Join above. The filter drops malformed packets,
    // so the count of 5 also tells that there were none.
    auto rows = TsharkFieldsOfTs(stream,
                                 {"dvb_tdt.utc_time", "mpeg_sect.crc.status", "mpeg_pat.prog_num",
                                  "mpeg_pat.prog_map_pid", "mpeg_pmt.pg_num", "mpeg_pmt.pcr_pid",
                                  "mpeg_pmt.stream.type", "mpeg_pmt.stream.elementary_pid", "dvb_nit.sid",
                                  "dvb_nit.ts.id", "mpeg_descr.tag", "mpeg_descr.ca.pid"},
                                 "!_ws.malformed");
    ASSERT_EQ(rows.size(), 5u);
    constexpr uint64_t CRC_GOOD = 1;
    // Fields that a packet lacks add no numbers, so each list holds just the table's own values in
    // the order requested. The network PID appears as program 0 after program 7.
    EXPECT_THAT(NumbersOf(rows[0]), ElementsAre(CRC_GOOD, 7, 0, 0x100, 0x10));
    EXPECT_THAT(NumbersOf(rows[1]), ElementsAre(CRC_GOOD, 7, 0x101, 0x1B, 0x06, 0x101, 0x102, 0x6A));
    EXPECT_THAT(NumbersOf(rows[2]), ElementsAre(CRC_GOOD, 0x09, 0x123));
    EXPECT_THAT(NumbersOf(rows[3]), ElementsAre(CRC_GOOD, 5, 1, 3, 0x40));
    // The time is text and not a number, so it is checked by itself. The pattern allows both ways
    // in which tshark may print the date.
    EXPECT_THAT(rows[4][0], testing::ContainsRegex("(Jan +1, 2024|2024-01-01).12:34:56"));
}

TEST(TableWitness, TsharkAcceptsAnSdtOfSeveralSections)
{
    Sdt sdt;
    sdt.SetOriginalNetworkId(0x20FA);
    std::vector<std::string> names;
    for (uint16_t id = 1; id <= 40; ++id) {
        ServiceDescriptor descriptor;
        // The 50 letters make the table long: each service takes at least 61 bytes, 40 of them
        // more than the 2 * 1009 that two sections can hold.
        descriptor.SetServiceName(ToSlice(FromText(names.emplace_back(std::string(50, 'x') + std::to_string(id)))));
        // Running status 4 and, of the three flags, only the one for present and following events
        // set; the checks below read them back.
        Sdt::ServiceInfo_t service{{}, 4, id, false, true, false};
        service.descriptors.AddDescriptor(descriptor.CreateDescriptor());
        sdt.AddService(service);
    }
    auto const rows =
        TsharkFieldsOfTs(Packetize(sdt.CreateTable(), 0x11),
                         {"mpeg_sect.crc.status", "dvb_sdt.sect_num", "dvb_sdt.last_sect_num", "dvb_sdt.original_nid",
                          "mpeg_descr.svc.svc_name", "dvb_sdt.svc.running_status", "dvb_sdt.svc.eit_schedule_flag",
                          "dvb_sdt.svc.eit_present_following_flag", "dvb_sdt.svc.free_ca_mode"},
                         "dvb_sdt && !_ws.malformed");
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> read;
    for (size_t i = 0; i < rows.size(); ++i) {
        auto const& row = rows[i];
        // Columns 0 to 3: CRC status, section number, last section number and original network id.
        // Three sections give a last number of 2.
        EXPECT_THAT(NumbersOf({row.begin(), row.begin() + 4}), ElementsAre(1, i, 2, 0x20FA));
        std::ranges::copy(Split(row[4], ','), std::back_inserter(read));
        EXPECT_THAT(NumbersOf({row[5]}), testing::Each(4));
        EXPECT_THAT(NumbersOf({row[6], row[8]}), testing::Each(0));
        EXPECT_THAT(NumbersOf({row[7]}), testing::Each(1));
    }
    // The names were gathered over all the sections, so this also shows that none was lost,
    // doubled or moved where one section ends and the next begins.
    EXPECT_EQ(read, names);
}

Numbers ReadPsip(SectionList const& table)
{
    // 0x1FFB is the PID on which ATSC sends the MGT, the VCT and the STT.
    return PsipWitness::Read(Packetize(table, 0x1FFB));
}

TEST(TableWitness, LibdvbpsiAcceptsOurPsipWithDescriptorsAddedLater)
{
    Mgt mgt;
    // Type, PID, version and size, then the descriptors. 100'000 needs more than 16 bits.
    mgt.AddTable({Mgt::CVCT_CURRENT, 0x1FFB, 3, 100'000, {}});
    mgt.AddTable({Mgt::FIRST_EIT, 0x1D00, 31, 7, {}});
    // Added once both tables are there, so the first entry has to grow without harm to the second.
    // In the result 0x80 stands before 0x100, the type of the second.
    mgt.AddTableDescriptor(0, Descriptor(0x80, 3));
    mgt.AddDescriptor(Descriptor(0x81, 1));
    EXPECT_THAT(ReadPsip(mgt.CreateTable()), ElementsAre(2, 0x1FFB, 3, 100'000, 0x80, 0x100, 0x1D00, 31, 7));
    // libdvbpsi reports neither the last loop of the MGT nor the first byte of daylight_saving.
    EXPECT_THAT(ToHex(mgt.CreateTable().GetSection(0)->GetPayload()), testing::EndsWith("00000007f000f003810100"));

    Stt stt;
    stt.SetProtocolVersion(0);
    stt.SetSystemTime(1'388'147'714);
    // 18 is 0x12, the byte before e102 in the ending checked below.
    stt.SetGpsUtcOffset(18);
    stt.SetDayLightSaving(0xE102);
    EXPECT_THAT(ReadPsip(stt.CreateTable()), ElementsAre(1'388'147'714, 18));
    EXPECT_THAT(ToHex(stt.CreateTable().GetSection(0)->GetPayload()), testing::EndsWith("12e102"));
    // The length worked out from the object has to agree with that of the section actually built.
    EXPECT_EQ(stt.GetSectionLength(), stt.CreateTable().GetSection(0)->GetSectionLength());

    Vct vct(false);
    vct.SetProtocolVersion(0);
    // The name has ten characters and the field seven, which leaves "STAT-01". The witness gives
    // its first and seventh, S and 1. Channel numbers have 10 bits each, so 999 and 513 use the
    // highest one. The alternating flags would show two neighbours swapped.
    vct.AddChannel(
        {"STAT-01 HD", 999, 513, 3, 57'000'000, 0x1234, 7, 2, true, false, true, false, true, 0x22, 0xABCD, {}});
    vct.AddChannelDescriptor(0, ServiceLocationDescriptor().CreateDescriptor());
    vct.AddDescriptor(Descriptor(0x81, 1));
    // 0xA1 is the tag of the channel's service location descriptor and 0x81 that of the table's
    // own.
    EXPECT_THAT(ReadPsip(vct.CreateTable()),
                ElementsAre('S', '1', 999, 513, 3, 57'000'000, 0x1234, 7, 2, 1, 0, 1, 0, 1, 0x22, 0xABCD, 0xA1, 0x81));
}

TEST(TableWitness, ReadsAndRebuildsABroadcastTvct)
{
    VYR_REQUIRE_CAPTURE("atsc-tvct.ts");
    SectionList const table = FindTable(ReadFile(CapturePath("atsc-tvct.ts")), 0x1FFB, Vct::TERRESTRIAL_TABLE_ID);
    Vct const vct(table);
    ASSERT_EQ(vct.GetChannelCount(), 4u);
    // Only the beginning is compared, since short names are filled up with zeros to seven bytes.
    EXPECT_THAT(vct.GetShortName(0), testing::StartsWith("KULX"));
    EXPECT_THAT(vct.GetShortName(3), testing::StartsWith("Quest"));
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(std::pair(vct.GetMajorChannelNumber(i), vct.GetMinorChannelNumber(i)), std::pair(10u, i + 1));
        ServiceLocationDescriptor location(vct.GetChannelDescriptorByIndex(i, 0));
        ASSERT_TRUE(location.Parse());
        EXPECT_EQ(location.GetStreamType(0), StreamType_e::Mpeg2Video);
        // The video stream carries the clock of each of these channels.
        EXPECT_EQ(location.GetStreamPid(0), location.GetPcrPid());
    }
    // The whole section including its CRC has to match, so parsing must keep each field that
    // CreateTable writes back.
    EXPECT_EQ(ToHex(vct.CreateTable().GetSection(0)->GetData()), ToHex(table.GetSection(0)->GetData()));
}

} // namespace
} // namespace Vyr::Test
