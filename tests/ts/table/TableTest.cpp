/*
 * Runs each table class through parsing, rebuilding and damaged input, then checks what is special
 * to single classes. Samples() gives one payload per table along with functions that count its
 * entries and rebuild it, so the general tests can loop over all the tables without knowing their
 * types. The later tests use hand-made payloads to pin down lookups, limits, section splitting and
 * what remains of an object after a failed parse. Where a fault should be reported, a LogCapture
 * created before the parse is searched for the message.
 */
#include "support/LogCapture.h"
#include "ts/ModelFixtures.h"

#include <vyr/ts/table/Cat.h>
#include <vyr/ts/table/Mgt.h>
#include <vyr/ts/table/Nit.h>
#include <vyr/ts/table/Pat.h>
#include <vyr/ts/table/PmtInterpreter.h>
#include <vyr/ts/table/Sdt.h>
#include <vyr/ts/table/Stt.h>
#include <vyr/ts/table/Tdt.h>
#include <vyr/ts/table/Vct.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

// One VCT channel up to its source id; the descriptor length that follows is left to the payloads.
// The third character of the name is 0141, which has a high byte that is not zero.
std::string const CHANNEL = "004b00e90141000000000000 0000 f02801 04 00000000 0001 0003 4dc2 0005";

/// A payload that uses every loop of its table.
struct Sample {
    uint8_t tableId;
    std::string payload;
    /// The payload sizes from which one more entry is whole.
    std::vector<size_t> entryEnds;
    // Both parse the list into the table class anew, so no state passes from one call to the next.
    size_t (*countEntries)(SectionList const&);
    SectionList (*rebuild)(SectionList const&);
};

// Count is a template argument and not a parameter, so the lambdas capture nothing and convert to
// the plain function pointers in Sample.
template <typename Table, auto Count>
Sample SampleOf(uint8_t tableId, std::string const& payload, std::vector<size_t> const& entryEnds)
{
    return {tableId, payload, entryEnds, [](SectionList const& list) -> size_t { return (Table(list).*Count)(); },
            [](SectionList const& list) { return Table(list).CreateTable(); }};
}

std::vector<Sample> Samples()
{
    // The spelled-out type fixes the signature of the member function, which the auto parameter of
    // SampleOf cannot do.
    constexpr unsigned (Stt::*sttDescriptors)() const = &Stt::GetDescriptorCount;
    // The ends count payload bytes. In the PMT, 4 bytes of fixed fields, a descriptor of 3 and a
    // stream of 5 end at 12; the second stream adds 5 and 5 more and ends at 22. The last PAT
    // entry is program 0, the network PID, which is not counted as a program.
    return {
        SampleOf<Pat, &Pat::GetProgramCount>(0x00, "0001e100 0002e200 0000e010", {4, 8}),
        SampleOf<Cat, &Cat::GetDescriptorCount>(0x01, "09040b00e100 8000", {6, 8}),
        SampleOf<Pmt, &Pmt::GetStreamCount>(0x02, "e100 f003 800101 1be101f000 06e102f005 6a0100 8100", {12, 22}),
        SampleOf<Nit, &Nit::GetNetworkDescriptorCount>(0x41, "f003 400141 f00f 00010002f000 00030002f003 800101", {5}),
        SampleOf<Sdt, &Sdt::GetServiceCount>(0x42, "0002ff 0001fe9005 4803010000 0002fd2000", {13, 18}),
        SampleOf<Mgt, &Mgt::GetTableCount>(
            0xC7, "00 0002 0000fffbe30000000bf000 0100fd00e100000100f003 800101 f002 8100", {14, 28}),
        SampleOf<Vct, &Vct::GetChannelCount>(
            0xC8, "00 01 004b00e9004c0058000000000000 f02801 04 00000000 0001 0003 4dc2 0005 fc03 800101 fc02 8100",
            {37}),
        SampleOf<Stt, sttDescriptors>(0xCD, "00 00000100 12 6000 800101 8100", {11, 13}),
    };
}

TEST(Tables, RebuildWhatTheyParsed)
{
    for (Sample const& sample : Samples()) {
        SCOPED_TRACE(int(sample.tableId));
        SectionList const table = sample.rebuild(HexTable(sample.tableId, {sample.payload}));
        ASSERT_EQ(table.GetSectionCount(), 1u);
        Section expected = SectionAround(sample.tableId, FromHex(sample.payload));
        // The tables up to the PMT have this bit clear, the DVB and ATSC ones have it set. The CAT
        // has no use for the extension, so it is rebuilt with all ones instead of the 0x1234 of
        // the others.
        expected.SetPrivateIndicator(sample.tableId > Pmt::TABLE_ID);
        expected.SetTableIdExtension(sample.tableId == Cat::TABLE_ID ? 0xFFFF : 0x1234);
        // The setters above change bytes under the CRC, so it has to be computed again before the
        // comparison.
        expected.Finalize();
        EXPECT_EQ(ToHex(table.GetSection(0)->GetData()), ToHex(expected.GetData()));
    }
}

TEST(Tables, KeepExactlyTheWholeEntriesOfATruncatedSection)
{
    LogCapture log;
    for (Sample const& sample : Samples()) {
        Bytes const payload = FromHex(sample.payload);
        Section const whole = SectionAround(sample.tableId, payload);
        // For the PMT with ends 12 and 22, a size of 21 gives 1 and a size of 22 gives 2.
        auto const wholeEntries = [&](size_t size) {
            return size_t(std::ranges::count_if(sample.entryEnds, [&](size_t end) { return end <= size; }));
        };
        for (size_t size = 0; size <= payload.size(); ++size) {
            // In this loop section_length is made for the cut payload, so only the inner structure
            // is broken.
            SectionList const table = TableOf({SectionAround(sample.tableId, ByteView(payload).first(size))});
            EXPECT_EQ(sample.countEntries(table), wholeEntries(size)) << int(sample.tableId) << " payload " << size;
        }
        // Here section_length still promises the bytes that are gone.
        for (size_t size = 0; size <= whole.GetSectionSize(); ++size) {
            SectionList const table = TableOf({Section(whole.GetData().Sub(0, size), true)});
            // The payload starts after 8 header bytes; the min keeps shorter slices at 0 instead
            // of wrapping. Slices that reach into the CRC must not gain an entry from its bytes.
            EXPECT_EQ(sample.countEntries(table), wholeEntries(size - std::min<size_t>(size, 8)))
                << int(sample.tableId) << " slice " << size;
        }
    }
    for (size_t size = 0; size < 8; ++size)
        EXPECT_FALSE(Tdt(TableOf({Section(HexSlice("707005c079124500").Sub(0, size), true)})).GetValid());
}

TEST(Tables, RefuseOtherTablesAndSurviveDamage)
{
    LogCapture log;
    SectionList emptySlot;
    // One slot without a section in it, as opposed to the list with no slots at all.
    emptySlot.SetSectionCount(1);
    for (Sample const& sample : Samples()) {
        SectionList shortForm = HexTable(sample.tableId, {sample.payload});
        shortForm.SetSectionSyntaxIndicator(Section::SectionSyntaxIndicator_e::Short);
        // 0x46 is the id of none of the samples, so each class has to turn it down, the SDT
        // included.
        for (SectionList const& table : {SectionList(), emptySlot, shortForm, HexTable(0x46, {sample.payload})})
            EXPECT_EQ(sample.countEntries(table), 0u) << int(sample.tableId);

        Bytes const payload = FromHex(sample.payload);
        for (size_t bit = 0; bit < payload.size() * 8; ++bit) {
            Bytes damaged = payload;
            // The shift applies after the remainder: bit 9 flips mask 0x02 in byte 1.
            damaged[bit / 8] ^= 1 << bit % 8;
            SectionList const table = TableOf({SectionAround(sample.tableId, damaged)});
            // Damage may change what is parsed, but what was parsed must survive a rebuild with
            // the same number of entries.
            EXPECT_EQ(sample.countEntries(sample.rebuild(table)), sample.countEntries(table))
                << int(sample.tableId) << " bit " << bit;
        }
    }
}

TEST(Tables, NameTheirFaults)
{
    struct Case {
        uint8_t tableId;
        std::vector<std::string> payloads;
        char const* line;
    };
    // Each payload claims more than it holds, apart from the PMT in two sections. In the CAT, 0906
    // promises 6 bytes and 4 follow. In the PMT with 8001 00, the stream's loop is 2 bytes long,
    // so the 00 behind it must not be taken as the descriptor's missing byte. The number in a
    // message is the length that did not fit.
    Case const cases[] = {
        {0x01, {"0906 0b00e100"}, "Invalid CAT Descriptor Length!"},
        {0x02, {"e100f000", "e100f000"}, "PMT Section Count() != 1"},
        {0x02, {"e100f003 8000"}, "Invalid PMT Program Info Length 3!"},
        {0x02, {"e100f000 1be101"}, "Invalid ES Info Length!"},
        {0x02, {"e100f000 1be101f002 8001 00"}, "Invalid ES Info Descriptor Length!"},
        {0x42, {"0002ff 0001fc8003 8000"}, "Invalid SDT Program Info Length 3"},
        {0xC7, {"00 0001 0000fffbe00000000bf064 f000"}, "Invalid MGT Program Info Length 100!"},
        {0xC7, {"00 0001 0000fffbe00000000bf002 8001 f000"}, "Invalid MGT Table Info Descriptors Length 1!"},
        {0xC7, {"00 0000 f002 8001"}, "Invalid MGT User Private Table Info Descriptors Length 1!"},
        {0xC8, {"00 01" + CHANNEL + "fc02 8001 fc00"}, "Invalid VCT Channel Info Descriptors Length 1!"},
        {0xC8, {"00 00 fc03 8000"}, "Invalid VCT Program Info Length 3!"},
        {0xC8, {"00 00 fc02 8001"}, "Invalid VCT User Private Info Descriptors Length 1!"},
        {0xCD, {"0000000100120000 8002 00"}, "Invalid STT User Private Info Descriptors Length 2!"},
    };
    auto const samples = Samples();
    for (Case const& c : cases) {
        // A new capture for each case, so that a line logged by an earlier one cannot satisfy this
        // one.
        LogCapture log;
        // The case borrows the counting function of the sample with its table id, so that id has
        // to be among the samples.
        EXPECT_EQ(
            std::ranges::find(samples, c.tableId, &Sample::tableId)->countEntries(HexTable(c.tableId, c.payloads)), 0u);
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
}

TEST(Tables, AreNotBuiltPastTheirLengthFields)
{
    LogCapture log;
    Pat pat;
    for (uint16_t program = 1; program <= 1021; ++program)
        pat.AddProgram(program, 0x100);
    // 1021 entries of 4 bytes, 5 bytes of long fields and 4 of CRC make a section_length of 4093.
    EXPECT_EQ(Pat(pat.CreateTable()).GetProgramCount(), 1021u);
    // The network PID takes another entry of 4 bytes. That makes 4097, more than 12 bits can hold,
    // and the result is an empty list instead of a cut table.
    pat.SetNitPid(0x10);
    EXPECT_EQ(pat.CreateTable().GetSectionCount(), 0u);

    Vct vct(true);
    // Each descriptor takes 256 bytes with its tag and length; the field ends at 1023.
    for (int i = 0; i < 4; ++i)
        vct.AddDescriptor(Descriptor(0x80, 254));
    EXPECT_EQ(vct.CreateTable().GetSectionCount(), 0u) << "1024 bytes in a 10-bit length";
    EXPECT_TRUE(log.Contains("Table 0xC8 is too large"));
}

TEST(Pat, JoinsSectionsAndLooksProgramsUp)
{
    // The trailing ffff is half an entry and is dropped. Both sections name a network PID and the
    // later one wins.
    Pat const pat(HexTable(0, {"0000e010 0007e100 ffff", "0000e011 0009e100"}));
    EXPECT_EQ(pat.GetNitPid(), 0x11);
    EXPECT_EQ(pat.GetProgramNumbersFromPid(0x100), (std::vector<uint16_t>{7, 9}));
    EXPECT_EQ(pat.GetPidFromProgramNumber(9), 0x100u);
    EXPECT_EQ(pat.GetIndexFromProgramNumber(9), 1u);
    // Program 0 is kept apart as the network PID, so looking it up as a program fails. A PAT that
    // holds nothing else is not valid.
    EXPECT_EQ(pat.GetPidFromProgramNumber(0), 0xFFFFFFFFu);
    EXPECT_EQ(pat.GetIndexFromProgramNumber(8), 65535u);
    EXPECT_FALSE(Pat(HexTable(0, {"0000e010"})).GetValid());
}

TEST(PmtInterpreter, ClassifiesByTypeThenByDescriptors)
{
    using enum PmtInterpreter::EsType_e;
    // Tag 05, length 04, then the four characters of the identifier.
    auto const registration = [](char const* text) { return "0504" + ToHex(FromText(text)); };
    struct Case {
        unsigned streamType;
        std::vector<std::string> descriptors;
        PmtInterpreter::EsType_e expected;
    };
    // A known stream type decides alone: 0x1B stays AVC despite an HEVC registration. Type 6 needs
    // descriptors, and their kind counts, not their order: 6a00 beats 5600 though it comes second,
    // and BSSD beats 6a00. The search goes on past an unknown registration such as CUEI, and past
    // 7f descriptors without the extension tag 0x15. The last case has a registration of three
    // characters, too short to match.
    Case const cases[] = {
        {0x80, {}, Mpeg2Video},
        {0x82, {}, Type82},
        {0x01, {}, Unknown},
        {0x1B, {registration("HEVC")}, AvcVideo},
        {6, {}, Unknown},
        {6, {"5600", "6a00"}, Ac3Audio},
        {6, {"6a00", registration("BSSD")}, Smpte302MAudio},
        {6, {"7a00"}, Eac3Audio},
        {6, {"7f00", "7f0106", "7f0115"}, Ac4Audio},
        {6, {"7f00"}, Unknown},
        {6, {registration("AC-4")}, Ac4Audio},
        {6, {"5900"}, DvbSubtitles},
        {6, {registration("LU-A")}, SmpteRdd11},
        {6, {"5600", "4500"}, VbiData},
        {6, {"4600"}, VbiData},
        {6, {"5600"}, Teletext},
        {6, {registration("CUEI"), registration("HEVC")}, HevcVideo},
        {6, {registration("VANC")}, Smpte2038},
        {6, {registration("DRA1")}, DraAudio},
        {6, {"a000"}, DraAudio},
        {6, {"0503484556"}, Unknown},
    };
    Pmt pmt;
    // Made while the Pmt is still empty, so it has to look at the Pmt on each call to see the
    // streams added below.
    PmtInterpreter const interpreter(pmt);
    for (Case const& c : cases) {
        // Inserting at index 0 pushes the earlier streams back, so the list ends up in reverse
        // order of the cases.
        pmt.InsertStream(c.streamType, 0x100, 0);
        for (auto const& hex : c.descriptors)
            pmt.AddStreamDescriptor(0, HexDescriptor(hex));
        EXPECT_EQ(interpreter.GetStreamType(0), c.expected) << &c - cases;
    }
    size_t const count = pmt.GetStreamCount();
    // In that reverse order the last stream is the 0x80 of the first case, the one before it the
    // 0x82, and index 1 the a000 of the next to last case.
    EXPECT_TRUE(interpreter.IsVideoType(count - 1) && interpreter.IsAudioType(1));
    EXPECT_FALSE(interpreter.IsVideoType(count - 2) || interpreter.IsAudioType(count - 2));
    EXPECT_EQ(interpreter.GetStreamType(count), Unknown);
    EXPECT_EQ(interpreter.GetStreamPid(count), 0u);
}

TEST(Sdt, KeepsACutDescriptorAndGoesOn)
{
    LogCapture log;
    // The first descriptor promises 4 bytes and its loop holds 2. It is filled up with zeros, not
    // with the 0002 of the next service. The second service has a lone tag byte, which makes no
    // descriptor, and the third is still reached.
    Sdt const sdt(HexTable(0x42, {"0002ff 0001fc8004 4804aabb 0002fc8001 48 0003fc8000"}));
    EXPECT_EQ(HexOf(sdt.GetServiceDescriptorByIndex(0, 0)), "4804aabb0000");
    EXPECT_EQ(sdt.GetServiceDescriptorCount(1), 0u);
    EXPECT_EQ(sdt.GetServiceIdByIndex(2), 3);
    EXPECT_TRUE(log.Contains("Invalid SDT Serice Info Descriptor Length 4"));
}

TEST(Sdt, FillsSectionsUpTo1024Bytes)
{
    using Sizes = std::vector<size_t>;
    // Builds an SDT from services of the given sizes in bytes and returns the section_length of
    // each section.
    auto const sectionLengths = [](Sizes const& serviceSizes) {
        Sdt sdt;
        for (size_t size : serviceSizes) {
            Sdt::ServiceInfo_t service;
            // 5 bytes are the service's own fields, the rest becomes descriptors of up to 250
            // bytes, 2 of them tag and length. For 600 that is 250, 250 and 95. A size must not
            // leave a last piece of 1 byte, since subtracting 2 would wrap.
            for (size -= 5; size != 0; size -= std::min<size_t>(size, 250))
                service.descriptors.AddDescriptor(Descriptor(0x80, uint8_t(std::min<size_t>(size, 250) - 2)));
            sdt.AddService(service);
        }
        Sizes lengths;
        SectionList const table = sdt.CreateTable();
        for (size_t i = 0; i < table.GetSectionCount(); ++i)
            lengths.push_back(table.GetSection(i)->GetSectionLength());
        return lengths;
    };
    LogCapture log;
    EXPECT_EQ(sectionLengths({}), Sizes{12});
    // 12 bytes of fixed fields and CRC plus 1009 of services give 1021, which is 1024 with the 3
    // bytes before the length ends. One byte more moves the last service to a new section.
    EXPECT_EQ(sectionLengths({500, 500, 9}), Sizes{1021});
    EXPECT_EQ(sectionLengths({500, 500, 10}), (Sizes{1012, 22}));
    // A service too large for 1024 bytes gets a longer section of its own, and the next one does
    // not join it.
    EXPECT_EQ(sectionLengths({1100, 10}), (Sizes{1112, 22}));
    // In parentheses this means 256 elements of 600, while the braces above list single values.
    // Two such services do not share a section, so 257 would need more sections than there are
    // section numbers.
    EXPECT_EQ(sectionLengths(Sizes(256, 600)), Sizes(256, 612));
    EXPECT_EQ(sectionLengths(Sizes(257, 600)), Sizes{});
}

TEST(Tdt, MatchesTheExampleOfTheStandard)
{
    // 0xC079 is day 49273 of the Modified Julian Date, 8686 days after 1 January 1970, and 124500
    // is the time in decimal digits. 8686 * 86400 + 45900 gives this number.
    constexpr int64_t OCTOBER_13_1993_12_45 = 750'516'300;
    Tdt tdt(TableOf({Section(HexSlice("707005 c079124500"), false)}));
    EXPECT_EQ(tdt.GetUtcTime(), OCTOBER_13_1993_12_45);
    EXPECT_EQ(tdt.GetUtcTimeRaw(), 0xC079124500u);
    tdt.SetUtcTime(OCTOBER_13_1993_12_45 + 59);
    EXPECT_EQ(ToHex(tdt.CreateTable().GetSection(0)->GetData()), "707005c079124559");

    // A table with another id is refused and leaves the earlier content in place. One with the
    // right id but a length of 7 instead of 5 is taken in and makes the object invalid.
    EXPECT_FALSE(tdt.ParseTable(TableOf({Section(HexSlice("737005 c079124500"), false)})));
    EXPECT_TRUE(tdt.GetValid());
    EXPECT_TRUE(tdt.ParseTable(TableOf({Section(HexSlice("707007 c079124500 0000"), false)})));
    EXPECT_FALSE(tdt.GetValid());
}

TEST(Stt, AShortOneDoesNotPassForTheOneBefore)
{
    LogCapture log;
    // The fixed fields need 8 bytes: version 1, time 4, offset 1 and daylight saving 2. The second
    // payload has 7.
    for (char const* payload : {"", "00 00000200 12 00"}) {
        Stt stt(HexTable(0xCD, {"00 00000100 12 0000"}));
        ASSERT_EQ(stt.GetSystemTime(), 0x100u);
        EXPECT_FALSE(stt.ParseTable(HexTable(0xCD, {payload}))) << payload;
        EXPECT_FALSE(stt.GetValid()) << payload;
    }
}

TEST(Mgt, CountsEventTablesAndRatingRegions)
{
    Mgt mgt;
    // 0x0100 and 0x017F are the two ends of the event table range and 0x0180 is just past it. The
    // rating region is the low byte of the 0x03 types; 0x0301 after 0x0305 must not lower the
    // highest.
    for (uint32_t type : {0x0100, 0x017F, 0x0180, 0x0300, 0x0305, 0x0301, 0x0400})
        mgt.AddTable({type, 0, 0, 0, {}});
    EXPECT_EQ(mgt.GetEitCount(), 2u);
    EXPECT_EQ(mgt.GetHighestRatingRegion(), 5u);
}

TEST(Vct, NamesAreSevenLowBytesAndCableFlagsNeedACableTable)
{
    std::string const payload = "00 01" + CHANNEL + "fc00 fc00";
    Vct vct(HexTable(0xC9, {payload, payload}));
    EXPECT_EQ(vct.GetChannelCount(), 2u);
    // 004b, 00e9 and 0141 keep only their low bytes. The explicit length of 7 is needed because
    // the string has zeros in it.
    EXPECT_EQ(vct.GetShortName(1), std::string("K\xE9\x41\0\0\0\0", 7));
    EXPECT_EQ(vct.GetPathSelect(0), 1u);
    EXPECT_EQ(vct.GetSourceId(2), 0xFFFFFFFFu);

    EXPECT_TRUE(vct.ParseTable(HexTable(0xC8, {payload})));
    // The same bytes in a terrestrial table: the bit of path_select is reserved there, so its
    // value is reported as missing.
    EXPECT_EQ(vct.GetPathSelect(0), 0xFFFFFFFFu);
    // 9 bytes of long fields and CRC, 2 before the channel, 30 for it and 2 for each of the two
    // descriptor lengths.
    EXPECT_EQ(vct.GetSectionLength(), 45u);
    EXPECT_FALSE(vct.SetTableId(0xC7) || vct.GetValid());
}

} // namespace
} // namespace Vyr::Test
