/*
 * Checks the two BISS descramblers against packets scrambled by other means: libdvbcsa, the
 * openssl command or recorded files. A test configures a descrambler, hands it a packet and
 * compares either the bytes that come back or the data pointer, which tells a shared packet from a
 * new one. Where decryption cannot be set up, the expected answer is FAILURE_PACKET. Plug-in
 * products are taken away through scoped ReplacedProduct objects, so the order of declarations in
 * those tests matters. The last test runs the built receiver over the same recordings.
 */
#include "Scrambling.h"
#include "support/LogCapture.h"
#include "support/Paths.h"

#include <vyr/ca/biss/Biss1Descrambler.h>
#include <vyr/ca/biss/Biss2Descrambler.h>
#include <vyr/ca/crypto/DvbCsaCrypto.h>
#include <vyr/ca/crypto/RsaCrypto.h>
#include <vyr/ca/crypto/RsaKeyGenerator.h>

#include <gtest/gtest.h>

extern "C" {
#include <dvbcsa/dvbcsa.h>
}

#include <thread>

namespace Vyr::Test {
namespace {

using Mode1 = Biss1Descrambler::Mode_e;
using Mode2 = Biss2Descrambler::Mode_e;

// These three form the AES-128 example of FIPS 197: AES_WORD encrypted as one block under the key
// AES_ID gives ENCRYPTED_AES_WORD. A descrambler given the last two must therefore arrive at the
// first.
constexpr char const* AES_WORD = "00112233445566778899aabbccddeeff";
constexpr char const* AES_ID = "000102030405060708090a0b0c0d0e0f";
constexpr char const* ENCRYPTED_AES_WORD = "69c4e0d86a7b0430d8cdb78070b4c55a";

TsPacket ScrambleCsa(TsPacket const& clear, std::string_view controlWord)
{
    // dvbcsa_encrypt works in place, so it needs the cloned bytes of Marked; callers still compare
    // with clear afterwards.
    TsPacket const packet = Marked(clear);
    dvbcsa_key_t* const key = dvbcsa_key_alloc();
    // The control word must be the full eight bytes, including the sums at the fourth and eighth
    // place.
    dvbcsa_key_set(FromHex(controlWord).data(), key);
    dvbcsa_encrypt(key, packet.GetPayload().data(), packet.GetPayloadSize());
    dvbcsa_key_free(key);
    return packet;
}

/// Every result is kept to the end, so a buffer that is used again too early shows.
void ExpectClearRecording(std::string const& name, std::function<TsPacket(TsPacket const&)> const& descramble)
{
    constexpr unsigned PMT_PID = 110; // the scrambler may have signalled itself there
    ByteSlice const scrambled = ToSlice(ReadFile(CapturePath(name)));
    ByteSlice const clear = ToSlice(ReadFile(CapturePath("dvb-hd.ts")));
    ASSERT_EQ(scrambled.size(), clear.size());
    // Without this, a descrambler that hands packets back untouched could pass on a recording that
    // was not scrambled.
    ASSERT_TRUE(scrambled != clear);

    std::vector<TsPacket> results;
    for (size_t offset = 0; offset < scrambled.size(); offset += TsPacket::SIZE)
        results.push_back(descramble(TsPacket(scrambled.Sub(offset, TsPacket::SIZE))));
    for (size_t i = 0; i < results.size(); ++i) {
        TsPacket const expected(clear.Sub(i * TsPacket::SIZE, TsPacket::SIZE));
        ASSERT_TRUE(expected.GetPid() == PMT_PID || results[i].GetData() == expected.GetData()) << "packet " << i;
    }
    // The packets are slices of scrambled, so decrypting in place would show here as a difference
    // from the file.
    EXPECT_TRUE(scrambled == ToSlice(ReadFile(CapturePath(name))));
}

TEST(Biss1Descrambler, RestoresARecording)
{
    VYR_REQUIRE_CAPTURE("dvb-hd-biss1.ts");
    Biss1Descrambler biss;
    biss.Configure({Mode1::Biss1, HexSlice("01234589ABCD")});
    ExpectClearRecording("dvb-hd-biss1.ts", [&](TsPacket const& packet) { return biss.DescramblePacket(packet); });
}

TEST(Biss1Descrambler, DerivesTheBissEControlWordFromItsOwnCopyOfTheKeys)
{
    Biss1Descrambler biss;
    Biss1Descrambler::Config_t const config{Mode1::BissE, HexSlice("F76EE249BE01A286"), HexSlice("F09A423F56738A")};
    // CSA works on blocks of 8 bytes: 184 is 23 whole blocks, 100 leaves 4 bytes over, 7 is less
    // than a block and 0 has no payload. Dump includes the header, so the scrambling bits must be
    // cleared too.
    for (size_t payloadSize : {184, 100, 7, 0}) {
        biss.Configure(config);
        // The slice still refers to the caller's bytes, even in a const config. Changing them
        // after Configure spoils the key for a descrambler that kept the slice; the change is
        // undone for the next round.
        config.id[0] ^= 0xFF;
        TsPacket const clear = ClearPacket(payloadSize);
        EXPECT_EQ(Dump(biss.DescramblePacket(ScrambleCsa(clear, "0E8B7E177CC4A8E8"))), Dump(clear)) << payloadSize;
        config.id[0] ^= 0xFF;
    }

    // Each group of three bytes is followed by its sum modulo 256: 0E+8B+7E is 117, giving 17, and
    // 7C+C4+A8 is 1E8, giving E8. The surplus 55 is ignored.
    EXPECT_EQ(ToHex(Biss1Descrambler::GetCW(HexSlice("0E8B7E7CC4A8 55"))), "0e8b7e177cc4a8e8");
    // The 56 bits are cut into eight groups of seven, each completed by a low bit that makes the
    // number of ones odd: 0000000 gives 01, 0000001 gives 02 and 0000011 gives 07.
    EXPECT_EQ(ToHex(Biss1Descrambler::Mapping(HexSlice("00041800000000"))), "0102070101010101");
    // Of each byte the middle six bits stay: FF gives 111111, 81 gives 000000 and 83 gives 000001,
    // together 48 bits. The ninth byte is ignored.
    EXPECT_EQ(ToHex(Biss1Descrambler::Reduction(HexSlice("FF81818181818183 FF"))), "fc0000000001");
}

TEST(Biss1Descrambler, SharesWhatNeedsNoWorkAndNeverPassesOffAFailureAsClear)
{
    TsPacket const clear = ClearPacket(), scrambled = Marked(clear);
    Biss1Descrambler biss;
    // Before the first Configure even a packet marked as scrambled comes back as it is, sharing
    // its data.
    EXPECT_EQ(biss.DescramblePacket(scrambled).GetTsPacketPointer(), scrambled.GetTsPacketPointer());

    Biss1Descrambler::Config_t const good{Mode1::BissE, HexSlice("F76EE249BE01A286"), HexSlice("F09A423F56738A")};
    // In turn: a word of five bytes, no word, a session word one byte short, an id one byte short,
    // and an unknown mode.
    for (Biss1Descrambler::Config_t const& bad : {Biss1Descrambler::Config_t{Mode1::Biss1, HexSlice("0123456789")},
                                                  {Mode1::Biss1},
                                                  {Mode1::BissE, good.sessionWord.Sub(1), good.id},
                                                  {Mode1::BissE, good.sessionWord, good.id.Sub(1)},
                                                  {Mode1(3), good.sessionWord, good.id}}) {
        // A good configuration comes first in each round, so keys that outlive a refused one would
        // show as something other than FAILURE_PACKET.
        biss.Configure(good);
        EXPECT_EQ(biss.DescramblePacket(clear).GetTsPacketPointer(), clear.GetTsPacketPointer());
        biss.Configure(bad);
        EXPECT_EQ(Dump(biss.DescramblePacket(scrambled)), FAILURE_PACKET);
    }

    // Uses a new descrambler, since biss may still hold products made before the replacement.
    auto const descrambleAnew = [&] {
        Biss1Descrambler fresh;
        fresh.Configure(good);
        return Dump(fresh.DescramblePacket(scrambled));
    };
    {
        ReplacedProduct<DesCrypto> const missing("ffmpeg");
        EXPECT_EQ(descrambleAnew(), FAILURE_PACKET);
    }
    // The block above has ended and DES is back, so this failure can come from the missing CSA
    // product alone.
    ReplacedProduct<DvbCsaCrypto> const missing("libdvbcsa");
    EXPECT_EQ(descrambleAnew(), FAILURE_PACKET);
}

TEST(Biss1Descrambler, MayBeConfiguredWhilePacketsFlow)
{
    // Both configurations used below lead to this same control word, so each packet must come out
    // clear whichever is in force, and a half-changed state would show.
    TsPacket const clear = ClearPacket(), scrambled = ScrambleCsa(clear, "0E8B7E177CC4A8E8");
    Biss1Descrambler biss;
    biss.Configure({Mode1::Biss1, HexSlice("0E8B7E7CC4A8")});
    // Declared after biss, the thread is joined before biss is destroyed, also when the ASSERT
    // below leaves the test early.
    std::jthread const host([&] {
        for (int i = 0; i < 500; ++i) {
            biss.Configure({Mode1::BissE, HexSlice("F76EE249BE01A286"), HexSlice("F09A423F56738A")});
            biss.Configure({Mode1::Biss1, HexSlice("0E8B7E7CC4A8")});
        }
    });
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(biss.DescramblePacket(scrambled).GetData() == clear.GetData());
}

TEST(Biss2Descrambler, RestoresARecording)
{
    VYR_REQUIRE_CAPTURE("dvb-hd-biss2.ts");
    Biss2Descrambler biss;
    biss.Configure({Mode2::ClearSessionWord, HexSlice("0123456789ABCDEFFEDCBA9876543210")});
    ExpectClearRecording("dvb-hd-biss2.ts", [&](TsPacket const& packet) { return biss.DescramblePacket(packet, 0); });
}

TEST(Biss2Descrambler, DecryptsTheSessionWordAndWholeBlocksWithoutAnyRsaProduct)
{
    ReplacedProduct<RsaCrypto> const noRsa("openssl");
    ReplacedProduct<RsaKeyGenerator> const noGenerator("dopenssl");
    LogCapture const log;
    Biss2Descrambler biss;
    Biss2Descrambler::Config_t const config{Mode2::EncryptedSessionWord, HexSlice(ENCRYPTED_AES_WORD),
                                            HexSlice(AES_ID)};
    // AES blocks have 16 bytes: 184 leaves 8 bytes in the clear behind 11 blocks, 32 is two
    // blocks, and 15 and 0 contain none.
    for (size_t payloadSize : {184, 32, 15, 0}) {
        biss.Configure(config);
        config.idKey[0] ^= 0xFF;
        TsPacket const clear = ClearPacket(payloadSize);
        Bytes record = ToBytes(ScrambleCissa(clear, FromHex(AES_WORD)).GetData());
        // Four bytes follow the 188 of the packet; as Dump compares all data, they must not reach
        // the result.
        record.resize(192);
        for (unsigned short sessionId : {1, 2})
            EXPECT_EQ(Dump(biss.DescramblePacket(TsPacket(ToSlice(record)), sessionId)), Dump(clear)) << payloadSize;
        config.idKey[0] ^= 0xFF;
    }
    // Four sizes under two session ids make eight calls, yet two messages are expected, so repeats
    // do not fill the log.
    EXPECT_EQ(log.Count("cannot find decrypter for session"), 2u);
}

TEST(Biss2Descrambler, SharesWhatNeedsNoWorkAndNeverPassesOffAFailureAsClear)
{
    TsPacket const clear = ClearPacket(), scrambled = Marked(clear);
    Biss2Descrambler biss;
    EXPECT_EQ(biss.DescramblePacket(scrambled, 0).GetTsPacketPointer(), scrambled.GetTsPacketPointer());

    // Two blocks are a whole number of AES blocks and still no valid word, so a check for
    // divisibility by 16 would not be enough.
    ByteSlice const word = HexSlice(AES_WORD), twoBlocks = ToSlice(RandomBytes(32));
    for (Biss2Descrambler::Config_t const& bad : {Biss2Descrambler::Config_t{Mode2::ClearSessionWord, word.Sub(1)},
                                                  {Mode2::ClearSessionWord, twoBlocks},
                                                  {Mode2::EncryptedSessionWord, {}, word},
                                                  {Mode2::EncryptedSessionWord, twoBlocks, word},
                                                  {Mode2::EncryptedSessionWord, word, word.Sub(1)},
                                                  {Mode2::BissCa},
                                                  {Mode2(4), word, word}}) {
        biss.Configure({Mode2::ClearSessionWord, word});
        EXPECT_EQ(biss.DescramblePacket(clear, 0).GetTsPacketPointer(), clear.GetTsPacketPointer());
        biss.Configure(bad);
        EXPECT_EQ(Dump(biss.DescramblePacket(scrambled, 0)), FAILURE_PACKET);
    }

    // Replaced before Configure, which must not fall back on a product from the rounds above.
    ReplacedProduct<AesCrypto> const missing("ffmpeg");
    biss.Configure({Mode2::ClearSessionWord, word});
    EXPECT_EQ(Dump(biss.DescramblePacket(scrambled, 1)), FAILURE_PACKET);
}

TEST(ReceiveExample, ReportsTheSameForScrambledRecordingsAsForTheClearOne)
{
    VYR_REQUIRE_CAPTURE("dvb-hd-biss1.ts");
    VYR_REQUIRE_CAPTURE("dvb-hd-biss2.ts");
    auto const receive = [](std::string const& name, std::string const& options = "") {
        return RunCommand(Quote(BuildPath("bin/vyr-receive")) + ' ' + Quote(CapturePath(name)) + ' ' + options);
    };
    std::string const expected = receive("dvb-hd.ts").out;
    // Shows that the output depends on descrambling at all; otherwise the equalities below would
    // prove nothing.
    EXPECT_NE(receive("dvb-hd-biss1.ts").out, expected);
    EXPECT_EQ(receive("dvb-hd-biss1.ts", "--biss 01234589abcd").out, expected);
    EXPECT_EQ(receive("dvb-hd-biss2.ts", "--biss 0123456789ABCDEFFEDCBA9876543210").out, expected);
    // The last digit is not hexadecimal, which must end the program with status 1.
    EXPECT_EQ(receive("dvb-hd-biss1.ts", "--biss 01234589abcx").status, 1);
}

} // namespace
} // namespace Vyr::Test
