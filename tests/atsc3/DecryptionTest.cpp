#include "Fixtures.h"
#include "support/FakeClock.h"
#include "support/Generate.h"

#include <vyr/atsc3/route/RouteContainer.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <openssl/evp.h>

namespace Vyr::Test::Atsc3 {
namespace {

std::string const ContentKey = "00112233445566778899aabbccddeeff";
std::string const KeyId = "a7e61c373e219033c21091fa607bf3b8";

/// What the test tells the stand-in, and what it learns from it.
struct LicenseServer {
    std::atomic<bool> opensSessions = true;
    std::atomic<bool> grantsLicenses = true;
    std::atomic<int64_t> lifetimeMs = 900'000;
    Collector<std::string> calls;
    Collector<std::string> sessionsOfSamples;
};

/// Stands in for a content decryption module that knows one key.
class AesCtrDecryptor final : public Atsc3Decryptor {
public:
    explicit AesCtrDecryptor(LicenseServer& server) : m_Server(server) {}

    void SetCertServerUrl(std::string const& url) override { m_Settings += url; }
    void SetCertUser(std::string const& user) override { m_Settings += user; }
    void SetCertPassword(std::string const& password) override { m_Settings += password; }
    void SetClientInfo(CdmClientInfo_t const& info) override { m_Settings += info.productName; }
    // The letters come from the fixture; abcd shows that URL, user, password and client info were
    // set, in this order, before the start.
    void Initialize() override { EXPECT_EQ(m_Settings, "abcd"); }
    bool IsProvisioned() override { return m_IsProvisioned; }
    void Provision() override { m_IsProvisioned = true; }
    void SubscribeStatus(StatusListener const& listener) override { m_Listener = listener; }
    void UnsubscribeStatus(StatusListener const&) override { m_Listener = {}; }
    void CloseSession(std::string const& session) override { m_Server.calls.Put("close " + session); }

    // Sessions are numbered from 1. A refusal is recorded as busy and uses up no number, so the
    // next session that opens takes it.
    bool OpenSession(std::string& session) override
    {
        if (!m_Server.opensSessions) {
            m_Server.calls.Put("busy");
            return false;
        }
        session = std::to_string(++m_SessionCount);
        return true;
    }

    bool RequestLicense(std::string const& session, std::string const& pssh, std::string const& url) override
    {
        EXPECT_TRUE(m_IsProvisioned);
        EXPECT_EQ(pssh + ' ' + url, "pssh https://licences");
        bool const isGranted = m_Server.grantsLicenses;
        // The status goes out before the call is recorded, so a test that has waited for the call
        // finds the status delivered.
        if (isGranted)
            m_Listener(session, {.scrambled = true, .licenseStatus = 1, .licensed = true, .keyUsable = true});
        m_Server.calls.Put("request " + session);
        return isGranted;
    }

    bool GetRemainingLicenseTime(std::string const&, int64_t& milliseconds) override
    {
        milliseconds = m_Server.lifetimeMs;
        return true;
    }

    bool Decrypt(std::string const& session, DecryptionSample_t const& protection, Bytes const& keyId,
                 ByteSlice const& sample, bool isVideo, ByteSlice& output) override
    {
        if (ToHex(keyId) != KeyId || protection.iv.size() != 16 || !isVideo)
            return false;
        m_Server.sessionsOfSamples.Put(session);
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> const cipher(EVP_CIPHER_CTX_new(),
                                                                                     &EVP_CIPHER_CTX_free);
        EVP_DecryptInit(cipher.get(), EVP_aes_128_ctr(), FromHex(ContentKey).data(), protection.iv.data());
        // Output must already be as long as the sample. The copy is then decrypted in place
        // through rest, which views the same bytes.
        std::ranges::copy(sample, output.begin());
        ByteSlice rest = output;
        auto subsamples = protection.subsamples;
        // Without a subsample table the whole sample is protected; the loop cuts the size to what
        // is left.
        if (subsamples.empty())
            subsamples.push_back({0, UINT32_MAX});
        for (auto const [clearBytes, protectedBytes] : subsamples) {
            rest.Skip(clearBytes);
            int size = static_cast<int>(rest.Sub(0, protectedBytes).size());
            // One cipher context serves all subsamples, since the key stream runs on over the
            // protected parts alone: with {4, 10} and {6, 20}, the second part starts at key
            // stream byte 10.
            EVP_DecryptUpdate(cipher.get(), rest.data(), &size, rest.data(), size);
            rest.Skip(protectedBytes);
        }
        return true;
    }

private:
    LicenseServer& m_Server;
    std::string m_Settings;
    StatusListener m_Listener;
    bool m_IsProvisioned = false;
    unsigned m_SessionCount = 0;
};

/// The generated clip as ffmpeg encrypts it, in one segment.
Segment EncryptedSegment()
{
    auto const path = Ffmpeg("-i " + Quote(GeneratedClip()) + " -c copy -encryption_scheme cenc-aes-ctr" +
                                 " -encryption_key " + ContentKey + " -encryption_kid " + KeyId,
                             "mp4");
    auto const boxes = SplitBoxes(ReadFile(path)); // ftyp, free, mdat, moov
    // Of the file's own boxes, the ftyp and moov are kept. The moov brings the IVs and subsample
    // sizes, so it must go with these very samples in their order.
    return MakeSegment(Join({boxes.front(), boxes.back()}), ReadSamples(path), 1);
}

class ProtectedService : public testing::Test, IPluginRegistrar<Atsc3Decryptor> {
protected:
    ProtectedService()
    {
        PluginFactory<Atsc3Decryptor>::Instance().Register("widevine", this);
        route->SetCertAccessInfo("a", "b", "c");
        route->SetCdmClientInfo({"d"});
        route->Subscribe(units.Listener());
        route->SubscribeServiceDescramblingStatus([this](bool, auto const& map) { statuses.Put(map); });
        Tune("1");
    }

    ~ProtectedService() override { Uninstall(); }

    // Takes the pointer to the fixture out of the factory singleton, where it would otherwise
    // outlive the fixture.
    static void Uninstall() { PluginFactory<Atsc3Decryptor>::Instance().Register("widevine", nullptr); }
    std::unique_ptr<Atsc3Decryptor> Create() override { return std::make_unique<AesCtrDecryptor>(server); }

    void Send(Packets const& packets)
    {
        for (auto const& packet : packets)
            route->HandleService("key", "name", Datagram(packet), true);
    }

    void Tune(std::string const& otherKey, std::string const& serviceId = "1")
    {
        route->SetPidIpMap({{"key", serviceId}, {otherKey, "2"}});
        auto const sls = Sls(10, R"(<ContentProtection value="Widevine"><cenc:pssh>cHNzaA==</cenc:pssh><dashif:Laurl )"
                                 R"(licenseType="license-1.0">https://licences</dashif:Laurl></ContentProtection>)");
        Send(Packets(52, RoutePackets(10, {}, sls)[0]));
    }

    /// Each segment goes on from the one before, as a broadcast sends them; the same again would be a copy.
    void SendSegment()
    {
        // With 50 samples of 3000 ticks the segments would start at 1, 150,001 and 300,001. The 1
        // keeps the first decode time from being 0, which counts as no time.
        uint64_t const decodeTime = 1 + 3000 * segment.samples.size() * sent++;
        Send(LctPackets(10, MakeSegment(segment.init, segment.samples, decodeTime).Whole()));
    }

    /// Sends segments until the stand-in has seen so many calls.
    void SendUntilCalls(size_t count)
    {
        ASSERT_TRUE(WaitFor([&] { return SendSegment(), server.calls.Count() >= count; }));
    }

    /// Sends segments until a renewal waits for its time.
    void SendUntilRenewalIsScheduled()
    {
        ASSERT_TRUE(WaitFor([&] { return SendSegment(), clock.IsAwaited(); }));
    }

    Segment const segment = EncryptedSegment();
    size_t sent = 0;
    FakeClock clock;
    LogCapture log;
    LicenseServer server;
    Units units;
    Collector<DescramblingStatusMap> statuses;
    // Declared last and so destroyed first, while the clock, the server and the collectors that it
    // uses still exist.
    std::optional<RouteContainer> route{std::in_place};
};

TEST_F(ProtectedService, DecryptsToTheClearFramesAndRenewsItsLicense)
{
    // Makes sure that the samples are really encrypted, or the comparison of frames would prove
    // nothing.
    ASSERT_NE(segment.samples, ReadSamples(GeneratedClip()));
    SendUntilRenewalIsScheduled();
    units.Take();
    SendSegment();
    EXPECT_EQ(DecodedFrames(units.Take()), DecodedFrames(GeneratedClip()));
    EXPECT_TRUE(statuses.Items().back().at("1").at(10).descrambled);

    // A license with 900,000 ms left is renewed at 600,000: one millisecond before, there is still
    // a single request.
    clock.Advance(599'999);
    EXPECT_THAT(server.calls.Items(), ElementsAre("request 1"));
    // Set ahead of the renewal, so that it holds for license 2, whose own renewal comes within
    // 40,000 ms.
    server.lifetimeMs = 120'000;
    clock.Advance(1);
    SendUntilRenewalIsScheduled();
    EXPECT_EQ(server.sessionsOfSamples.Items().back(), "2");

    clock.Advance(40'000);
    ASSERT_TRUE(server.calls.WaitForCount(4));
    // No segment came after license 3, so session 2 is still in use and both are closed here.
    // Session 1 went when 2 took its place.
    route.reset();
    EXPECT_THAT(server.calls.Items(),
                ElementsAre("request 1", "request 2", "close 1", "request 3", "close 3", "close 2"));
}

TEST_F(ProtectedService, TriesAgainAfterARenewalHasFailed)
{
    SendUntilRenewalIsScheduled();
    server.opensSessions = false;
    clock.Advance(600'000);
    // The failed attempt leaves a new wait on the clock, which another 600,000 ms reach. Session 1
    // stays open meanwhile: no close is recorded.
    SendUntilRenewalIsScheduled();
    server.opensSessions = true;
    clock.Advance(600'000);
    ASSERT_TRUE(server.calls.WaitForCount(3));
    EXPECT_THAT(server.calls.Items(), ElementsAre("request 1", "busy", "request 2"));
}

TEST_F(ProtectedService, ClosesTheSessionOfARefusedLicenseAndAsksAgain)
{
    server.grantsLicenses = false;
    SendUntilCalls(3);
    EXPECT_EQ(server.calls[1] + ", " + server.calls[2], "close 1, request 2");
    EXPECT_TRUE(log.Contains("The service[1] with streamId[10] fails to get ATSC3.0 CDM license"));
    EXPECT_EQ(units.Count(), 0);
}

TEST_F(ProtectedService, StartsOverOnlyWhenTheServiceListAltersIt)
{
    SendUntilRenewalIsScheduled();
    statuses.Take();
    Tune("2"); // the other service moves
    units.Take();
    SendSegment();
    EXPECT_EQ(DecodedFrames(units.Take()), DecodedFrames(GeneratedClip()));
    EXPECT_TRUE(statuses.Items().back().at("1").at(10).keyUsable);

    statuses.Take();
    Tune("2", "3"); // this one becomes another
    EXPECT_FALSE(statuses[0].contains("1"));
    // The renamed service needs a license of its own. This is the second request in all, so moving
    // the other service caused none.
    SendUntilCalls(2);
    route.reset();
    EXPECT_THAT(server.calls.Items(), ElementsAre("request 1", "request 2", "close 1", "close 2"));
}

TEST_F(ProtectedService, GivesUpItsPlaceAndItsSessionOnceItHasFallenSilent)
{
    SendUntilRenewalIsScheduled();
    // As many new streams as there are places push out stream 10, which has been silent longest,
    // and its session is closed.
    for (unsigned tsi = 100; tsi < 100 + BmffContainer::MAX_STREAMS; ++tsi)
        Send(LctPackets(tsi, Ftyp()));
    EXPECT_THAT(server.calls.Items(), ElementsAre("request 1", "close 1"));

    units.Take();
    ASSERT_TRUE(WaitFor([&] { return SendSegment(), units.Count() > 0; }));
    EXPECT_EQ(server.sessionsOfSamples.Items().back(), "2");
}

TEST_F(ProtectedService, IsDroppedWithoutADecryptor)
{
    // This takes effect although the service is already tuned, as no decryptor is made until
    // protected data comes.
    Uninstall();
    SendSegment();
    SendSegment();
    EXPECT_EQ(units.Count(), 0);
    EXPECT_TRUE(statuses.Items().back().at("1").at(10).scrambled);
}

} // namespace
} // namespace Vyr::Test::Atsc3
