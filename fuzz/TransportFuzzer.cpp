// Transport packets through the container into every table and descriptor, and into the streams that they announce.

#include "anc/scte/SpliceSections.h"
#include "fuzz/common/Streams.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Slices.h"
#include "support/TableFeed.h"

#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/ts/descriptor/AudioDescriptors.h>
#include <vyr/ts/descriptor/CaDescriptor.h>
#include <vyr/ts/descriptor/J2kVideoDescriptor.h>
#include <vyr/ts/descriptor/ServiceLocationDescriptor.h>
#include <vyr/ts/descriptor/SubtitleDescriptors.h>
#include <vyr/ts/table/Cat.h>
#include <vyr/ts/table/Mgt.h>
#include <vyr/ts/table/Nit.h>
#include <vyr/ts/table/Pat.h>
#include <vyr/ts/table/Pmt.h>
#include <vyr/ts/table/Sdt.h>
#include <vyr/ts/table/Stt.h>
#include <vyr/ts/table/Tdt.h>
#include <vyr/ts/table/Vct.h>
#include <vyr/tsproc/tools/TsAnalyzer.h>

#include <sstream>

namespace Vyr::Fuzz {
namespace {

// Feeds transport packets to an analyzer and a container, and reads whatever tables, descriptors
// and streams come out. Records hold whole packets, or sections and units that PutUnit cuts into
// packets, or a pause. Tables reach ReadTable through subscriptions, and a program map makes
// Follow attach a parser to the streams it lists. Seeds therefore put the PAT and PMT before the
// data that depends on them. The schedule runs after each record, so that due work is done before
// the next one.
enum Action {
    PUT_PACKETS, ///< As they are, but for the sync byte.
    PUT_SECTION, ///< A PID, and a section whose length and CRC are repaired.
    PUT_UNIT,    ///< A PID, and what is to be cut into its packets.
    WAIT,        ///< As many tenths of a second as the first byte says.
    ACTION_COUNT,
};

// Bounds the parsers over the whole life of a Receiver, not per program.
constexpr size_t MAX_STREAMS = 8;
/// In the first byte, besides the container's flags: the packets of a record are put as one run.
constexpr uint8_t RUNS_FLAG = 8;

// Reads a descriptor as every type in turn, whatever its tag, so each parser also meets contents
// meant for another. Where Parse tells of success, the getters are used only after it.
void ReadDescriptor(Descriptor const& descriptor)
{
    Touch(descriptor.GetContents());
    CaDescriptor(descriptor).Parse();
    Ac3Descriptor(descriptor).GetDescriptor();
    Eac3Descriptor(descriptor).GetDescriptor();
    Ac4Descriptor(descriptor).GetDescriptor();
    J2kVideoDescriptor_t(descriptor).CreateDescriptor();
    if (ServiceLocationDescriptor location(descriptor); location.Parse())
        location.CreateDescriptor();
    if (DvbSubtitlesDescriptor subtitles(descriptor); subtitles.Parse())
        subtitles.GetLanguageCodeString();
    if (TeletextDescriptor teletext(descriptor); teletext.Parse())
        teletext.GetLanguageCodeString(teletext.GetMagazineNumber(0));
}

/// Parses a table, and builds it again as a remultiplexer would.
template <typename Table>
void ReadTable(SectionList const& sections)
{
    Table(sections).CreateTable();
    std::ostringstream text;
    sections.Format(text);
}

class Receiver {
public:
    // The low three bits of the flags go to the container. Everything is subscribed before the
    // first packet, and the schedule then runs once for work queued during the setup.
    explicit Receiver(uint8_t flags) : m_Container(m_Schedule, {}, flags & 1, flags & 2, flags & 4)
    {
        using enum PsiAccess::PsiTable_e;
        using enum SiAccess::SiTable_e;
        using enum PsipAccess::PsipTable_e;
        Watch<Pat>(m_Container.GetPsiAccess(), PAT);
        Watch<Pmt>(m_Container.GetPsiAccess(), PMT);
        Watch<Cat>(m_Container.GetPsiAccess(), CAT);
        Watch<Sdt>(m_Container.GetSiAccess(), SDT);
        Watch<Tdt>(m_Container.GetSiAccess(), TDT);
        Watch<Nit>(m_Container.GetSiAccess(), NIT_ACTUAL);
        Watch<Nit>(m_Container.GetSiAccess(), NIT_OTHER);
        Watch<Mgt>(m_Container.GetPsipAccess(), MGT);
        Watch<Vct>(m_Container.GetPsipAccess(), TVCT);
        Watch<Vct>(m_Container.GetPsipAccess(), CVCT);
        Watch<Stt>(m_Container.GetPsipAccess(), STT);
        m_Container.SubscribeProgramMap({this, &Receiver::Follow});
        RunSchedule();
    }

    void PutPacket(TsPacket const& packet)
    {
        m_Analyzer.PutTsPacket(packet);
        m_Container.PutPacket(packet);
    }

    // The analyzer still takes packets one by one; only the container gets them as a run.
    void PutPackets(std::span<TsPacket const> packets)
    {
        std::ranges::for_each(packets, [&](TsPacket const& packet) { m_Analyzer.PutTsPacket(packet); });
        m_Container.PutPackets(packets);
    }

    void PutUnit(unsigned pid, ByteSlice unit)
    {
        // Only the first packet has the unit start set. A unit of 400 bytes becomes packets of
        // 184, 184 and 32, and an empty one gives none.
        for (bool isFirst = true; !unit.empty(); isFirst = false, unit.Skip(TsPacket::MAX_PAYLOAD_SIZE)) {
            TsPacket packet;
            // Counters are kept for each PID across units. They wrap at 256, a multiple of 16, so
            // the four bits of a continuity counter run on unbroken.
            packet.InitHeader(pid, isFirst, m_Counters[pid]++);
            packet.BuildAdaptationFieldAndPayload(unit.Sub(0, TsPacket::MAX_PAYLOAD_SIZE));
            PutPacket(packet);
        }
    }

    // Qualified, because the plain name would find this member again.
    void RunSchedule() { Test::RunSchedule(m_Schedule); }

private:
    template <typename Table, typename Access, typename Id>
    static void Watch(Access& access, Id table)
    {
        access.Subscribe(table, TableChange_e::CHANGED, &ReadTable<Table>);
    }

    // Runs whenever the container reports its programs. Parsers are never removed, so a PID keeps
    // its first one even if a later map gives it another type.
    void Follow(ProgramMap const& programs)
    {
        GetProgramMapString(programs);
        for (auto const& [number, program] : programs) {
            // Each program's clock replaces the one before, so only that of the last stays
            // referenced here.
            m_Clock = m_Container.GetStc(number, program.m_PcrPid);
            std::ranges::for_each(program.m_CaDescriptors, ReadDescriptor);
            for (auto const& stream : program.m_Streams) {
                std::ranges::for_each(stream.m_Descriptors, ReadDescriptor);
                if (m_Parsers.size() == MAX_STREAMS || m_Parsers.contains(stream.m_Pid))
                    continue;
                // The entry is stored even if there is no parser for the type; the PID then counts
                // towards the limit and isn't tried again.
                if (auto const& parser = m_Parsers[stream.m_Pid] = MakeParser(stream.m_Type))
                    m_Container.SubscribeFragment(number, stream.m_Pid, {parser.get(), &StreamParser::PutFragment});
            }
        }
    }

    std::map<unsigned, uint8_t> m_Counters;
    // Owns the parsers that the container calls through plain pointers, so it is declared before
    // the container and outlives it.
    std::map<unsigned, std::unique_ptr<StreamParser>> m_Parsers;
    TsAnalyzer m_Analyzer;
    // Has to precede the container, which is constructed with it.
    Qen::CSchedule m_Schedule;
    TsContainer m_Container;
    std::shared_ptr<Stc> m_Clock;
};

// Puts the PID before the data in two bytes, high byte first, as Run reads it back.
void AddOnPid(Bytes& seed, Action action, unsigned pid, ByteView data)
{
    AddRecord(seed, action, Join({{uint8_t(pid >> 8), uint8_t(pid)}, ToBytes(data)}));
}

void AddTable(Bytes& seed, unsigned pid, SectionList const& table)
{
    // Only the first section of the table is used.
    AddOnPid(seed, PUT_SECTION, pid, table.GetSection(0)->GetSectionBuffer());
}

/// The first section of each PID, then the beginning of two PES packets of each, then a few packets as they are.
Bytes Digest(ByteView stream)
{
    std::map<unsigned, std::vector<Bytes>> pids;
    // Payloads of three bytes or fewer are passed over, since three are read below to look for a
    // start code.
    for (TsPacket const& packet : SplitPackets(stream))
        if (packet.GetPayloadUnitStartIndicator() && pids[packet.GetPid()].size() < 2 && packet.GetPayloadSize() > 3)
            pids[packet.GetPid()].push_back(ToBytes(packet.GetPayload()));

    // The zero is the flags byte that Run takes from the front of an input, so tables has to come
    // first when the two are joined.
    Bytes tables{0}, packets;
    for (auto const& [pid, starts] : pids) {
        // A PES packet begins with 00 00 01; anything else is taken for a section. PIDs come in
        // ascending order, which puts the PAT first.
        if (!starts.empty() && LoadBe24(starts[0].data()) != 1) {
            // The first byte of a unit is the pointer field: 0 puts the section at offset 1, and 5
            // at offset 6.
            Bytes const unit = UnitsOf(stream, pid)[0];
            AddOnPid(tables, PUT_SECTION, pid, Section(ToSlice(Cut(unit, 1 + unit[0])), false).GetSectionBuffer());
            continue;
        }
        for (Bytes const& start : starts)
            AddOnPid(packets, PUT_UNIT, pid, start);
    }
    // Eleven seconds for the tables to take effect before the streams begin.
    AddRecord(tables, WAIT, Bytes{110});
    AddRecord(packets, PUT_PACKETS, Cut(stream, 0, 5 * TsPacket::SIZE));
    return Join({tables, packets});
}

Bytes EveryKindOfTable()
{
    // All three container flags are set, and packets are put singly.
    Bytes seed{7};
    // Names 0x10 for the NIT and 0x20 for the map of program 1, where those sections follow.
    AddTable(seed, 0, PatOf({{0, 0x10}, {1, 0x20}}));
    // Eight streams, as many as MAX_STREAMS lets through. The zero length and CRC are filled in by
    // Run.
    AddOnPid(seed, PUT_SECTION, 0x20,
             FromHex("02 b000 0001 c1 00 00 e100 f006 0904 2610 e200  86 e100 f000  06 e101 f007 5605 656e67 1088"
                     "06 e102 f00a 5908 656e67 10 0001 0001  06 e103 f006 0504 56414e43  06 e104 f004 7a02 8044"
                     "06 e105 f004 7f02 1500  21 e106 f01a 3218 0102 00000780 00000438 01000000 00100000 0001 0019 0340"
                     "06 e107 f004 6a02 8044  00000000"));
    AddOnPid(seed, PUT_SECTION, 0x01, FromHex("01 b000 ffff c1 00 00 0904 2610 e201 00000000"));
    AddOnPid(seed, PUT_SECTION, 0x10, FromHex("40 f000 0001 c1 00 00 f003 400141 f008 0001 0001 f002 4100 00000000"));
    // The last name is split into two literals because \xC2e would be read as a single escape.
    AddTable(seed, 0x11,
             SdtOf({{1, "\x15News"},
                    {2, "\x10\x01\x02x"},
                    {3, "\xC2"
                        "e"}}));
    // A TDT has no CRC, so no room is left for one.
    AddOnPid(seed, PUT_SECTION, 0x14, FromHex("70 7000 c079 124500"));
    AddTable(seed, 0x1FFB, MgtOf(0));
    AddTable(seed, 0x1FFB, TvctOf(1, 1));
    AddOnPid(seed, PUT_SECTION, 0x1FFB, FromHex("cd f000 0000 c1 00 00 00 4b3d3b00 12 6000 00000000"));
    AddRecord(seed, WAIT, Bytes{110});
    // PID 0x100 is the stream of type 0x86 in the map above, which has to be known by now.
    AddOnPid(seed, PUT_SECTION, 0x100, SampleSpliceInsert());
    // Another map for the same program on the same PID, with other streams.
    AddTable(seed, 0x20, PmtOf(1, {{0x1B, 0x110}, {0x0F, 0x111}}, 1));
    AddRecord(seed, WAIT, Bytes{30});
    return seed;
}

} // namespace

void Run(ByteView input, FakeClock& clock)
{
    if (input.empty())
        return;
    Receiver receiver(input[0]);
    bool const inRuns = input[0] & RUNS_FLAG;
    for (Record const& record : SplitRecords(input.subspan(1))) {
        FieldReader reader(record.data);
        switch (ActionOf<Action>(record)) {
        case PUT_PACKETS: {
            std::vector<TsPacket> packets;
            // A remainder shorter than a packet is ignored.
            while (reader.BytesLeft() >= TsPacket::SIZE) {
                TsPacket& packet = packets.emplace_back(ToSlice(reader.Bytes(TsPacket::SIZE)));
                packet.SetSyncByte(TsPacket::SYNC_BYTE);
            }
            if (inRuns)
                receiver.PutPackets(packets);
            else
                std::ranges::for_each(packets, [&](TsPacket const& packet) { receiver.PutPacket(packet); });
            break;
        }
        case PUT_SECTION: {
            // The modulo drops the top three bits, so 0xE100 also means PID 0x100.
            unsigned const pid = reader.U16() % TsPacket::PID_COUNT;
            ByteView const section = reader.Rest();
            // A CRC added to a TDT would make it longer than it should be. The test for empty
            // comes first, as it protects the access to the table_id.
            bool const hasCrc = section.empty() || section[0] != Tdt::TABLE_ID;
            // The zero in front is the pointer field: the section starts right behind it.
            receiver.PutUnit(pid, ToSlice(Join({{0}, RepairSection(section, hasCrc)})));
            break;
        }
        // Sub(2) leaves out the PID just read, and the unit goes in unrepaired.
        case PUT_UNIT: receiver.PutUnit(reader.U16() % TsPacket::PID_COUNT, record.data.Sub(2)); break;
        // In milliseconds: a byte of 110 waits 11 seconds, and 255 gives the longest pause, 25.5
        // seconds.
        default: clock.Advance(100 * reader.U8());
        }
        receiver.RunSchedule();
    }
}

Seeds MakeSeeds()
{
    Seeds seeds{EveryKindOfTable()};
    for (std::string const codecs : {"-c:v mpeg2video -c:a mp2", "-c:v libx264 -c:a ac3 -mpegts_flags system_b+nit"})
        seeds.push_back(
            Digest(ReadFile(Ffmpeg("-f lavfi -i testsrc2=s=64x64:d=0.5 -f lavfi -i sine=d=0.5 " + codecs, "ts"))));
    // Captures that turn out empty add no seed.
    for (char const* name : {"dvb-hd.ts", "dvb-multiplex.ts", "dvb-teletext.ts", "hevc-uhd-start.ts", "atsc-tvct.ts"})
        if (Bytes const stream = ReadCapture(name); !stream.empty())
            seeds.push_back(Digest(stream));
    if (Bytes const damaged = ReadCapture("damaged-packets.ts"); !damaged.empty())
        for (uint8_t const flags : {uint8_t{0}, RUNS_FLAG})
            AddRecord(seeds.emplace_back(1, flags), PUT_PACKETS, Cut(damaged, 0, 40 * TsPacket::SIZE));
    return seeds;
}

} // namespace Vyr::Fuzz
