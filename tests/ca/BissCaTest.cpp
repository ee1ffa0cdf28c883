#include "Scrambling.h"
#include "support/Collector.h"
#include "support/LogCapture.h"

#include <vyr/ca/biss/Biss2Descrambler.h>
#include <vyr/ca/crypto/RsaCrypto.h>
#include <vyr/ca/crypto/RsaKeyGenerator.h>

#include <gtest/gtest.h>

#include <thread>

namespace Vyr::Test {
namespace {

constexpr uint16_t SESSION = 0x1234;
Bytes const ECM_HEADER = FromHex("0001 1000");
Bytes const EMM_HEADER = FromHex("0001 81 0ff000");

Section MakeSection(uint8_t tableId, uint16_t sessionId, ByteView privateData)
{
    Bytes bytes = Join({FromHex("00 b000 0000 c1 00 00"), ToBytes(privateData), Bytes(Section::CRC_SIZE)});
    Section section(ToSlice(bytes), false);
    section.SetTableId(tableId);
    section.SetSectionLength(bytes.size() - Section::SHORT_HEADER_SIZE);
    section.SetTableIdExtension(sessionId);
    section.Finalize();
    return section;
}

/// An EMM whose entries are cut into sections wherever 300 bytes end.
SectionList MakeEmm(uint16_t sessionId, Bytes const& entries)
{
    constexpr size_t PIECE = 300;
    SectionList list;
    list.SetSectionCount((entries.size() + PIECE - 1) / PIECE);
    for (size_t i = 0; i < list.GetSectionCount(); ++i) {
        Bytes const piece = ToBytes(ToSlice(entries).Sub(i * PIECE, PIECE));
        list.SetSection(i, MakeSection(0x81, sessionId, Join({EMM_HEADER, piece})));
    }
    return list;
}

TEST(BissCaEcm, FindsTheWordsBehindItsDescriptors)
{
    Bytes const iv = RandomBytes(16, 1), even = RandomBytes(16, 2), odd = RandomBytes(16, 3);
    Section const section = MakeSection(0x80, SESSION, Join({FromHex("0001 1003 aa01bb 80"), iv, even, odd}));
    BissCaEcm ecm;
    ASSERT_TRUE(ecm.Parse(section));
    std::ranges::fill(section.GetData(), 0);
    EXPECT_EQ(ecm.GetEntitlementSessionId(), SESSION);
    EXPECT_EQ(ecm.GetSessionKeyParity(), 1);
    EXPECT_EQ(ToBytes(ecm.GetEncSessionWordIv()), iv);
    EXPECT_EQ(ToBytes(ecm.GetEncSessionWordEven()), even);
    EXPECT_EQ(ToBytes(ecm.GetEncSessionWordOdd()), odd);
}

TEST(BissCaEcm, SaysWhyItRefusesASection)
{
    auto const ecm = [](char const* header, size_t rest, uint8_t tableId = 0x80) {
        return MakeSection(tableId, SESSION, Join({FromHex(header), Bytes(rest)}));
    };
    Section const damaged = ecm("00011000", 49);
    damaged.GetData()[20] ^= 1;
    std::pair<Section, char const*> const cases[] = {
        {ecm("00011000", 49, 0x81), "table id(129) is wrong."},
        {Section(HexSlice("80 3001 00"), false), "section syntax indicator is not equal 1."},
        {Section(HexSlice("80 b002 0000"), false), "section length or CRC is wrong."},
        {Section(ecm("00011000", 49).GetData().Sub(0, 30), true), "section length or CRC is wrong."},
        {damaged, "section length or CRC is wrong."},
        {ecm("", 0), "section private data is empty. length(0)"},
        {ecm("00011000", 3), "Data size(7) is too small."},
        {ecm("00015000", 49), "Cipher Type(2) is not equal 0."},
        {ecm("00011000", 48), "Encrypted data size(48) is too small."},
        {ecm("00011fff", 49), "Encrypted data size(0) is too small."},
    };
    for (auto const& [section, reason] : cases) {
        LogCapture const log;
        EXPECT_FALSE(BissCaEcm().Parse(section)) << reason;
        EXPECT_TRUE(log.Contains("Parse()-") && log.Contains(reason)) << reason;
    }
}

TEST(BissCaEmm, TakesWholeEntriesOnlyAndSkipsExtensions)
{
    for (auto const& [size, count] : {std::pair<size_t, size_t>{263, 0}, {264, 1}, {527, 1}, {528, 2}}) {
        BissCaEmm emm;
        ASSERT_TRUE(emm.Parse({MakeSection(0x8F, SESSION, Join({EMM_HEADER, Bytes(size)}))}));
        EXPECT_EQ(emm.GetEncryptedSessions().size(), count) << size;
    }

    Bytes const ekid = RandomBytes(8), data = RandomBytes(256, 2);
    Bytes const extended = Join({FromHex("0001 81 1ff002 aa00"), Bytes(264), FromHex("f005 aa03010203"), ekid, data,
                                 FromHex("ffff"), Bytes(300)});
    BissCaEmm emm;
    ASSERT_TRUE(emm.Parse({MakeSection(0x81, SESSION, extended)}));
    EXPECT_EQ(emm.GetEntitlementSessionId(), SESSION);
    ASSERT_EQ(emm.GetEncryptedSessions().size(), 2u);
    EXPECT_EQ(emm.GetEncryptedSessions()[1], (BissCaEmm::EncryptedSession_t{ToSlice(ekid), ToSlice(data)}));

    EXPECT_FALSE(emm.Parse({}));
    EXPECT_FALSE(emm.Parse({MakeSection(0x80, SESSION, extended)}));
    EXPECT_FALSE(emm.Parse({MakeSection(0x90, SESSION, extended)}));
    EXPECT_FALSE(emm.Parse({MakeSection(0x81, SESSION, FromHex("0001 81 2ff000 0000"))}));
}

TEST(EmmSessionData, KeepsTheSoundKeysOfItsLoop)
{
    std::pair<char const*, char const*> const cases[] = {
        {"f00d 8201ff 8103 01aabb 8103 04ccdd", "0/1/aabb 2/0/ccdd "},
        {"f007 8100 8103 01aabb", "0/1/aabb "},        // an empty descriptor
        {"f007 81ff 8103 01aabb", "0/1/aabb "},        // one that is too long
        {"f005 8103 01aabb 8103 00ccdd", "0/1/aabb "}, // bytes behind the loop
        {"f006 8103 01aabb", "refused"},
        {"f003 8101 01", "refused"},
    };
    EmmSessionData data;
    for (auto const& [bytes, expected] : cases) {
        bool const isParsed = data.Parse(HexSlice(bytes));
        std::string keys;
        for (auto const& key : data.GetSessionKeyData())
            keys += std::to_string(key.keyType) + '/' + std::to_string(key.parity) + '/' + ToHex(key.key) + ' ';
        EXPECT_EQ(isParsed ? keys : "refused", expected) << bytes;
    }
}

/// A head end made of the openssl command, and a receiver that it has entitled.
class BissCa : public testing::Test {
protected:
    BissCa()
    {
        biss.SubscribeCaProcessStatus(status);
        Configure({.rsaKey = ToSlice(ReadFile(keyPath))});
    }

    void Configure(BissCaProcessor::Config_t const& ca)
    {
        biss.Configure({.mode = Biss2Descrambler::Mode_e::BissCa, .ca = ca});
    }

    /// The receiver's entry of an EMM, with the even session key and perhaps the odd.
    Bytes Entry(std::string const& receiverKeyPath, bool withOddKey = true) const
    {
        Bytes loop = Join({FromHex("8201ff 811100"), sessionKeys[0]});
        if (withOddKey)
            Append(loop, Join({FromHex("811101"), sessionKeys[1]}));
        Bytes ekid = OpenSsl("dgst -sha256 -binary", PublicKeyDer(receiverKeyPath));
        ekid.resize(8);
        return Join({ekid, EncryptRsa(receiverKeyPath, Join({{0xF0, uint8_t(loop.size())}, loop}))});
    }

    Section Ecm(uint16_t sessionId, int keyParity, Bytes const& odd) const
    {
        Bytes const iv = RandomBytes(16, 5);
        Bytes const& key = sessionKeys[keyParity];
        Bytes const words = Join({EncryptCbc(key, iv, evenWord), EncryptCbc(key, iv, odd)});
        return MakeSection(0x80, sessionId, Join({ECM_HEADER, {uint8_t(keyParity << 7)}, iv, words}));
    }

    void Entitle()
    {
        biss.PutEmm(MakeEmm(SESSION, Join({RandomBytes(264), Entry(keyPath)})));
        biss.PutEcm(Ecm(SESSION, 0, oddWord));
    }

    std::string Outcome(TsPacket const& packet, uint16_t sessionId = SESSION)
    {
        std::string const result = Dump(biss.DescramblePacket(packet, sessionId));
        if (result == Dump(clear))
            return "clear";
        return result == Dump(packet) ? "unchanged" : result == FAILURE_PACKET ? "null" : "garbage";
    }

    std::string const keyPath = RsaKeyPath("receiver");
    Bytes const sessionKeys[2] = {RandomBytes(16, 10), RandomBytes(16, 11)};
    Bytes const evenWord = RandomBytes(16, 20);
    Bytes const oddWord = RandomBytes(16, 21);
    TsPacket const clear = ClearPacket();
    TsPacket const even = ScrambleCissa(clear, evenWord, EVEN);
    TsPacket const odd = ScrambleCissa(clear, oddWord, ODD);
    LogCapture log;
    Collector<bool> status;
    Biss2Descrambler biss;
};

TEST_F(BissCa, FollowsParityAndNewWordsOnceEntitled)
{
    EXPECT_EQ(Outcome(even), "null");
    EXPECT_EQ(Outcome(clear), "clear");
    EXPECT_TRUE(log.Contains("Ecm or Emm is empty."));
    EXPECT_EQ(status.Take(), std::vector{false});

    Entitle();
    for (TsPacket const& packet : {even, even, odd, Marked(even, 1), odd})
        EXPECT_EQ(Outcome(packet), "clear");
    EXPECT_EQ(status.Take(), std::vector{true});

    Bytes const nextWord = RandomBytes(16, 22);
    biss.PutEcm(Ecm(SESSION, 1, nextWord));
    EXPECT_EQ(Outcome(ScrambleCissa(clear, nextWord, ODD)), "clear");
    EXPECT_EQ(status.Take(), std::vector{true});
    EXPECT_EQ(Outcome(odd, SESSION + 1), "unchanged");

    EXPECT_EQ(Outcome(even), "clear");
    biss.Clear();
    EXPECT_EQ(Outcome(even), "clear");
    EXPECT_EQ(Outcome(odd), "unchanged");
}

TEST_F(BissCa, DamagedMessagesDoNotDisplaceGoodOnes)
{
    Entitle();
    Section const ecm = Ecm(SESSION, 0, oddWord);
    ecm.GetData()[40] ^= 1;
    biss.PutEcm(ecm);
    SectionList damaged = MakeEmm(SESSION, Bytes(264)), incomplete = MakeEmm(SESSION, Bytes(528));
    damaged.GetSection(0)->GetData()[40] ^= 1;
    incomplete.SetSection(1, Qen::CSharedPtr<Section>());
    for (SectionList const& emm : {damaged, incomplete, SectionList()})
        biss.PutEmm(emm);

    EXPECT_EQ(log.Count("Failed to parse ecm."), 1u);
    EXPECT_EQ(log.Count("Failed to parse emm."), 3u);
    EXPECT_EQ(Outcome(even), "clear");
}

TEST_F(BissCa, ASessionThatLosesItsWordsStaysScrambledWhileOthersGoOn)
{
    constexpr uint16_t OTHER = 7;
    Bytes forged = Entry(keyPath);
    forged.back() ^= 1;
    std::pair<Bytes, char const*> const cases[] = {{Entry(keyPath, false), "Failed to find session key of parity 1."},
                                                   {Entry(RsaKeyPath("neighbour")), "Failed to find correct ekid."},
                                                   {forged, "Failed to decrypt rsa."}};
    Entitle();
    biss.PutEcm(Ecm(OTHER, 1, oddWord));
    for (auto const& [entry, reason] : cases) {
        SCOPED_TRACE(reason);
        biss.PutEmm(MakeEmm(OTHER, Entry(keyPath)));
        EXPECT_EQ(Outcome(odd, OTHER), "clear");
        biss.PutEmm(MakeEmm(OTHER, entry));
        EXPECT_EQ(Outcome(odd, OTHER), "unchanged");
        EXPECT_TRUE(log.Contains(reason));
        EXPECT_EQ(Outcome(odd), "clear");
    }

    biss.ClearEcm();
    biss.PutEcm(Ecm(SESSION + 1, 0, oddWord));
    EXPECT_EQ(Outcome(odd), "null");
    EXPECT_TRUE(log.Contains("Sw list is empty."));
}

TEST_F(BissCa, ChangesToAKeyFromASeed)
{
    Entitle();
    EXPECT_EQ(Outcome(even), "clear");
    Configure({.rsaKey = HexSlice("3000")});
    EXPECT_EQ(Outcome(even), "null");
    Configure({.keySource = BissCaProcessor::KeySource_e::Seed, .seed = "receiver 0001"});
    EXPECT_EQ(Outcome(even), "null");

    RsaKeyGenerator::RsaKeyPair_t pair;
    ASSERT_TRUE(CreatePluginProduct<RsaKeyGenerator>("dopenssl")->Generate("receiver 0001", pair));
    TempDir const dir;
    biss.PutEmm(MakeEmm(SESSION, Entry(dir.Write("key.pem", pair.privateKey))));
    EXPECT_EQ(Outcome(even), "clear");
    EXPECT_EQ(status.Items(), (std::vector{true, false, false, true}));
}

TEST_F(BissCa, RepeatedMessagesCostNoRsaAndAFloodOfSessionsIsBounded)
{
    struct CountingRsa final : RsaCrypto {
        CountingRsa(std::unique_ptr<RsaCrypto> rsa, int& count) : real(std::move(rsa)), calls(count) {}
        bool Configure(RsaConfig_t const& config) override { return ++calls && real->Configure(config); }
        bool Decrypt(ByteSlice const& in, ByteSlice& out) override { return ++calls && real->Decrypt(in, out); }
        bool GetPublicKey(ByteSlice& key) override { return real->GetPublicKey(key); }

        std::unique_ptr<RsaCrypto> real;
        int& calls;
    };
    int calls = 0;
    ReplacedProduct<RsaCrypto> const counted(
        "openssl", [&](auto real) { return std::make_unique<CountingRsa>(std::move(real), calls); });
    BissCaProcessor processor;
    auto const process = [&] {
        BissCaProcessor::Decrypters decrypters;
        BissCaProcessor::SessionWords words;
        return processor.Process(decrypters, words) && ToBytes(words[SESSION].odd) == oddWord;
    };

    SectionList const emm = MakeEmm(SESSION, Entry(keyPath));
    Section const ecm = Ecm(SESSION, 1, oddWord);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(processor.Configure({.rsaKey = ToSlice(ReadFile(keyPath))}));
        processor.PutEmm(emm);
        processor.PutEcm(ecm);
        EXPECT_TRUE(process());
        EXPECT_EQ(std::exchange(calls, 0) > 0, round == 0);
    }
    EXPECT_FALSE(processor.Configure({.rsaKey = HexSlice("3000")}));
    EXPECT_TRUE(process());

    for (size_t sessionId = 0; sessionId < BissCaProcessor::MAX_SESSIONS; ++sessionId)
        processor.PutEmm(MakeEmm(sessionId, Bytes(264)));
    EXPECT_FALSE(process());
    processor.PutEmm(emm);
    calls = 0;
    EXPECT_TRUE(process());
    EXPECT_GT(calls, 0) << "the session keys of a displaced EMM were kept";
}

TEST_F(BissCa, SectionsMayComeOnAnotherThreadAndListenersMayCallBack)
{
    Entitle();
    SectionList const emm = MakeEmm(SESSION, Entry(keyPath));
    Section const ecms[] = {Ecm(SESSION, 0, oddWord), Ecm(SESSION, 1, oddWord)};
    BissCaProcessor::Config_t const ca{.rsaKey = ToSlice(ReadFile(keyPath))};
    biss.SubscribeCaProcessStatus([&](bool) {
        if (status.Count() == 1)
            biss.PutEcm(ecms[0]);
    });

    std::jthread const sections([&](std::stop_token const& stop) {
        for (int i = 0; !stop.stop_requested(); ++i) {
            biss.PutEcm(ecms[i % 2]);
            biss.PutEmm(emm);
            Configure(ca);
        }
    });
    for (int i = 0; status.Count() < 100; ++i)
        ASSERT_EQ(Outcome(i / 3 % 2 == 0 ? even : odd), "clear");
}

} // namespace
} // namespace Vyr::Test
