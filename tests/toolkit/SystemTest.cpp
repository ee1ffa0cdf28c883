/*
 * Checks helpers that meet outside formats and the operating system: checksums, address text, log
 * lines, field dumps, buffered files and multicast sockets. Each test stands alone and compares
 * with fixed values or with bytes it made itself.
 */
#include <qen/Crc.h>
#include <qen/Datagram.h>
#include <qen/FieldPrinter.h>
#include <qen/File.h>

#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Network.h"

#include <gmock/gmock.h>

#include <sstream>

namespace Qen {
namespace {

using namespace Vyr::Test;
using testing::ElementsAre;

TEST(Crc, GivesThePublishedCheckValues)
{
    // The result for the first five digits is the start value for the other four, so a CRC can be
    // carried on across pieces.
    EXPECT_EQ(Crc::Mpeg2(FromText("6789"), Crc::Mpeg2(FromText("12345"))), 0x0376E6E7U);
    EXPECT_EQ(Crc::Dvb8(FromText("123456789")), 0xBC);
    EXPECT_EQ(Crc::Arc16(FromText("123456789")), 0xBB3D);
}

TEST(Address, ReadsGoodTextAndZeroesOnBad)
{
    EXPECT_EQ(CIpAddress("239.1.2.3").GetIpInt(), 0xEF010203);
    EXPECT_EQ(CIpAddress(0xC0A80001).GetIp(), "192.168.0.1");
    EXPECT_EQ(CIpV6Address("FF02:0::1").GetIp(), "ff02::1");
    EXPECT_EQ(CMacAddress("00-1b-21-0a-ff-03").GetMac(), "00:1B:21:0A:FF:03");
    // Each text must be refused by all three classes.
    for (char const* text : {"", "1.2.3", "1.2.3.256", "00:1b:21:0a:ff", "00:1b:21:0a:ff:0g", ":::"})
        EXPECT_FALSE(CIpAddress(text).IsValid() || CIpV6Address(text).IsValid() || CMacAddress(text).IsValid()) << text;
}

TEST(Log, GivesOneWholeLinePerCall)
{
    LogCapture const log;
    std::string const longText(1000, 'x');
    MyPrintf("PID %d\n", 17);
    MyPrintf("%s", longText.c_str());
    EXPECT_THAT(log.Lines(), ElementsAre("PID 17", longText));
}

TEST(FieldPrinter, IndentsMembersAndFillsToTheFieldWidth)
{
    std::ostringstream text;
    CFieldPrinter const printer(text);
    printer.Name("Outer_t");
    printer.Field("pid", 26, 13);
    printer.Member("time").Field("flag", 0, 1);
    // An empty range prints no line, and the next field is back at the outer level.
    printer.Bytes("none", {});
    printer.Bytes("two", FromHex("0102"));
    EXPECT_EQ(text.str(), "Outer_t\n   pid: 26 (0x01a)\n   time:\n      flag: 0 (0x0)\n   two: uint8_t[2]");
}

TEST(BufferedFile, FollowsAFileThatIsStillBeingWritten)
{
    TempDir const dir;
    Bytes const content = RandomBytes(100);
    // Opening for writing must drop these 500 bytes, as the sizes below count from 0.
    auto const path = dir.Write("recording", RandomBytes(500, 2));
    CBufferedFile writer(path, FileMode_e::Write, 16), reader(path, FileMode_e::Read, 16);

    Bytes read(content.size());
    size_t offset = 0;
    for (size_t const size : {5, 14, 40, 16, 25}) {
        ASSERT_TRUE(writer.Write(std::span(content).subspan(offset, size)));
        EXPECT_EQ(writer.GetSize(), offset + size);
        // Until the flush, bytes may lie in the writer's buffer, where the reader cannot see them.
        ASSERT_TRUE(writer.Flush());
        EXPECT_EQ(reader.GetSize(), offset + size);
        EXPECT_EQ(reader.Read(std::span(read).subspan(offset)), size);
        offset += size;
    }
    EXPECT_EQ(read, content);

    // From offsets 100, 99, 4 and 11 these go back and forth, by less and by more than the 16-byte
    // buffer.
    for (size_t const target : {98, 3, 10, 60}) {
        std::array<unsigned char, 1> byte{};
        ASSERT_TRUE(reader.Seek(target));
        EXPECT_EQ(reader.Read(byte), 1U);
        EXPECT_EQ(byte[0], content[target]);
        EXPECT_EQ(reader.GetOffset(), target + 1);
    }
}

TEST(BufferedFile, ReportsAFullDisk)
{
    CBufferedFile file("/dev/full", FileMode_e::Write, 16);
    // Eight bytes fit into the buffer, so the write succeeds and the device's refusal shows only
    // on closing.
    EXPECT_TRUE(file.Write(Bytes(8)));
    EXPECT_FALSE(file.Close());
}

TEST(Datagram, ABatchReachesTheConnectionThatJoinedItsGroup)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    CIpAddress const group("239.0.0.1"), loopback("127.0.0.1");
    CDatagramMultiSocket sockets;
    EXPECT_EQ(sockets.AddConnection(group, CIpAddress("10.9.9.9"), 5000), CDatagramMultiSocket::NO_CONNECTION);
    // Same port but another group: it must never be reported ready.
    sockets.AddConnection(CIpAddress("239.0.0.2"), loopback, 5000);
    int const id = sockets.AddConnection(group, loopback, 5000);

    Bytes const payload = RandomBytes(70);
    std::vector<ByteView> batch;
    // Lengths from 1 to 70 tell the datagrams apart, so a lost or swapped one shows.
    for (size_t size = 1; size <= payload.size(); ++size)
        batch.emplace_back(payload.data(), size);
    ASSERT_EQ(CDatagramTransmit(group, 5000, "lo").WriteBatch(batch), batch.size());

    std::vector<int> ready;
    Bytes buffer(MAX_DATAGRAM_SIZE);
    for (ByteView const sent : batch) {
        ASSERT_EQ(sockets.Wait(ready, 30'000), WaitResult_e::Ready);
        ASSERT_THAT(ready, ElementsAre(id));
        EXPECT_EQ(sockets.Read(id, buffer), sent.size());
    }
    EXPECT_EQ(sockets.Wait(ready, NO_WAIT), WaitResult_e::TimedOut);
}

} // namespace
} // namespace Qen
