#include "ProvisioningServer.h"

#include "support/FakeClock.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Network.h"
#include "support/Process.h"
#include "support/Udp.h"
#include "support/VirtualPlace.h"

#include <qen/Datagram.h>
#include <vyr/adapters/srt/LibSrtModule.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/tsio/srt/SrtUri.h>
#include <vyr/tsio/srt/VekSrtTsInput.h>

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <random>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using State = VekSrtTsInput::State_e;
using enum VekSrtTsInput::ErrorClassification_e;

TEST(SrtUri, IsSplitIntoHostPortAndOptions)
{
    std::pair<char const*, char const*> const cases[] = {
        {"srt://192.0.2.1:9000", "192.0.2.1|9000|||0|0"},
        {"srt://[2001:db8::1]:65535?", "2001:db8::1|65535|||0|0"},
        {"srt://a:b: +1xyz", "a:b|1|||0|0"},
        {"srt://h:1?passphrase=a%20b?&&streamId=#!::r=x&mode=caller&latency=120000&peerlatency=7&",
         "h|1|a%20b?|#!::r=x|120000|7"},
        {"srt://h:1?streamid=a&streamid=b&passphrase=x&passphrase&Latency=3", "h|1||b|0|0"},
        {"srt://h:1?latency=5&latency=soon&peerlatency=99999999999999999999", "h|1|||5|0"},
    };
    for (auto const& [text, expected] : cases) {
        SrtUri_t uri;
        EXPECT_TRUE(ParseSrtUri(text, uri)) << text;
        EXPECT_EQ(uri.host + '|' + std::to_string(uri.port) + '|' + uri.passphrase + '|' + uri.streamId + '|' +
                      std::to_string(uri.latency) + '|' + std::to_string(uri.peerLatency),
                  expected);
    }

    for (auto const* text : {"", "SRT://h:1", "srt://", "srt://h", "srt://h?x=:1", "srt://:1", "srt://h:", "srt://h:0",
                             "srt://h:65536", "srt://h:-1", "srt://h:4294967297", "srt://h:x", "srt://[::1:1",
                             "srt://[::1]", "srt://[::1]1", "srt://[]:1"}) {
        SrtUri_t uri{.host = "untouched"};
        EXPECT_FALSE(ParseSrtUri(text, uri)) << text;
        EXPECT_EQ(uri.host, "untouched") << text;
    }
}

TEST(SrtUri, PassphraseIsEmptyOrTenToSeventyNinePrintableCharacters)
{
    for (size_t length : {0, 9, 10, 79, 80})
        EXPECT_EQ(IsValidSrtPassphrase(std::string(length, '~')), length != 9 && length != 80) << length;
    for (char const odd : {'\t', '\x7F', '\xE9'})
        EXPECT_FALSE(IsValidSrtPassphrase(std::string("long enough") + odd));
}

/// Its inputs connect nowhere, and report what the test says.
struct FakeSrtModule : SrtModule {
    struct Input : SrtInput {
        explicit Input(FakeSrtModule& owner) : module(owner) {}

        void Start() override { started = true; }
        void Stop() override
        {
            // A real input joins its thread here, on which a subscriber may be at work.
            if (std::exchange(started, false) && listener)
                std::thread([this] { listener(TsPacket()); }).join();
        }
        void Subscribe(Listener const& added) override { listener = added; }
        void Unsubscribe(Listener const&) override { listener = {}; }
        void Configure(SrtInputConfig_t const& config) override { module.configs.Put(config); }
        bool GetStatus(SrtInputStatus_t& status) override
        {
            module.clearCount += status.clear && status.links[1].clear;
            status.links[1].state = started ? module.linkState.load() : SrtConnectionState_e::Disconnected;
            return true;
        }

        FakeSrtModule& module;
        Listener listener;
        bool started = false;
    };

    std::unique_ptr<SrtInput> CreateInput() override { return available ? std::make_unique<Input>(*this) : nullptr; }

    std::vector<int> CalledPorts() const
    {
        std::vector<int> ports;
        for (auto const& config : configs.Items())
            ports.push_back(config.links.at(1).remotePort);
        return ports;
    }

    std::atomic<bool> available = true;
    std::atomic<SrtConnectionState_e> linkState = SrtConnectionState_e::Connecting;
    std::atomic<int> clearCount = 0;
    Collector<SrtInputConfig_t> configs;
};

std::string Connection(int priority, std::string const& uri, std::string const& flow = "OUTPUT")
{
    return R"({"priority":)" + std::to_string(priority) + R"(,"uri":")" + uri + R"(","data_flow":")" + flow + "\"}";
}

std::string Offer(std::string const& connections, std::string const& members = "")
{
    return R"({"protocol":"SRT",)" + members + R"("connections":[)" + connections + "]}";
}

std::string const TWO_PATHS = Connection(1, "srt://192.0.2.1:1") + ',' + Connection(2, "srt://192.0.2.2:2");
std::string const FAILOVER = R"("redundancy_mode":"FAILOVER",)";

/// The real "curl" plug-in and a local service; the worker runs a cycle whenever the test moves the clock.
template <typename Module>
class Provisioned : public testing::Test {
protected:
    void AwaitPause()
    {
        ASSERT_TRUE(WaitFor([&] { return clock.IsAwaited(); }));
    }

    /// Runs the first cycle.
    void Start()
    {
        input.Configure(config);
        input.Start();
        AwaitPause();
    }

    void RunCycles(int count = 1)
    {
        while (count-- > 0) {
            clock.Advance(config.pollPeriod * 1000);
            AwaitPause();
        }
    }

    void Reconfigure(int cycles = 1)
    {
        input.Configure(config);
        RunCycles(cycles);
    }

    void ExpectError(VekSrtTsInput::ErrorClassification_e classification, std::string const& message)
    {
        auto const status = input.GetStatus();
        EXPECT_EQ(status.state, State::Error) << message;
        EXPECT_EQ(status.classification, classification) << message;
        EXPECT_EQ(status.message, message);
    }

    void TearDown() override { EXPECT_FALSE(log.Contains("secret")); }

    FakeClock clock;
    LogCapture log;
    ProvisioningServer server;
    Module module;
    Collector<TsPacket> packets;
    VekSrtTsInput::Config_t config{.provisioningUrl = server.Url(),
                                   .entitlement = "news",
                                   .password = "secret \"ü\"",
                                   .manufacturer = "maker",
                                   .model = "rx",
                                   .firmwareVersion = "1.0",
                                   .srtBindAddress = "127.0.0.2",
                                   .httpConnectTimeout = 30,
                                   .httpTotalTimeout = 30,
                                   .apiKey = "secret-key"};
    VekSrtTsInput input{module};
};

using SrtSupervision = Provisioned<FakeSrtModule>;

TEST_F(SrtSupervision, AsksTheServiceAndConnectsAsTold)
{
    server.Answer(Offer(Connection(1, "srt://replaced:5") + ',' + Connection(2, "srt://[::1]:2") + ',' +
                        Connection(1, "srt://localhost:9000?passphrase=secret-phrase&streamid=a=b&latency=120999") +
                        ',' + Connection(3, "srt://ignored:3") + ',' + Connection(1, "srt://ignored:4", "INPUT")));
    clock.SetWallClock(1'700'000'000'900'000);
    Start();

    EXPECT_EQ(server.requests[0].peer, "127.0.0.2");
    EXPECT_THAT(server.requests[0].head, StartsWith("POST /provision "));
    EXPECT_THAT(server.requests[0].head,
                HasSubstr("Content-Type: application/json\r\nAccept: application/json\r\nX-API-Key: secret-key\r\n"));
    EXPECT_EQ(server.requests[0].body, R"({"entitlement":"news","firmware_version":"1.0","manufacturer":"maker",)"
                                       R"("model":"rx","password":"secret \"ü\""})");
    auto const status = input.GetStatus();
    EXPECT_EQ(status.state, State::Connecting);
    EXPECT_EQ(status.provisionedAt, 1'700'000'000);
    EXPECT_EQ(std::tie(status.primaryHost, status.primaryPort), std::tuple("127.0.0.1", 9000));
    EXPECT_EQ(std::tie(status.secondaryHost, status.secondaryPort), std::tuple("", 2));
    EXPECT_TRUE(log.Contains("Could not resolve SRT remote host '::1'"));
    EXPECT_FALSE(status.statisticsValid);

    RunCycles();
    auto const srt = module.configs[0];
    EXPECT_EQ(std::tie(srt.passphrase, srt.streamId), std::tuple("secret-phrase", "a=b"));
    EXPECT_EQ(std::tie(srt.latency, srt.connectTimeout, srt.payloadSize), std::tuple(120, 30'000, 1316));
    EXPECT_EQ(srt.links.at(1).localAddress.GetIp(), "127.0.0.2");
    EXPECT_EQ(srt.links.at(1).remoteAddress.GetIp(), "127.0.0.1");

    module.linkState = SrtConnectionState_e::Connected;
    RunCycles(8);
    EXPECT_EQ(input.GetStatus().state, State::Connected);
    EXPECT_TRUE(input.GetStatus().statisticsValid);
    EXPECT_THAT(module.CalledPorts(), ElementsAre(9000));
    input.ResetSrtStatistics();
    EXPECT_EQ(module.clearCount, 1);

    config.serial = "42";
    config.provisioningBindAddress = "127.0.0.3";
    Reconfigure();
    EXPECT_EQ(server.requests[1].peer, "127.0.0.3");
    EXPECT_THAT(server.requests[1].body, testing::EndsWith(R"(,"serial":"42"})"));
}

TEST_F(SrtSupervision, FailsOverOnlyWhenToldToAndAsksAgainAfterFiveAttempts)
{
    Start();
    std::pair<std::string, std::vector<int>> const cases[] = {
        {Offer(TWO_PATHS, FAILOVER), {1, 2, 2, 2, 2, 1, 2}},
        {Offer(TWO_PATHS), {1, 1, 1, 1, 1, 1, 1}},
        {Offer(Connection(1, "srt://192.0.2.1:1"), FAILOVER), {1, 1, 1, 1, 1, 1, 1}},
        {Offer(Connection(1, "broken") + ',' + Connection(2, "srt://192.0.2.2:2"), FAILOVER), {2, 2, 2, 2, 2}},
    };
    for (auto const& [answer, ports] : cases) {
        server.Answer(answer);
        server.requests.Take();
        Reconfigure(5);
        EXPECT_EQ(server.requests.Count(), 1);
        RunCycles(3);
        EXPECT_EQ(server.requests.Count(), 2);
        EXPECT_EQ(module.CalledPorts(), ports) << answer;
        EXPECT_EQ(module.configs.Take().at(0).latency, 20);
    }
}

TEST_F(SrtSupervision, KeepsTryingTheLastUrisWhileTheServiceFails)
{
    server.Answer(Offer(TWO_PATHS, FAILOVER));
    Start();
    server.Answer("down", "503 Service Unavailable");
    RunCycles(5);
    ExpectError(Invalid, "VEK response parse failed");
    EXPECT_EQ(input.GetStatus().primaryPort, 0);
    RunCycles();
    EXPECT_EQ(input.GetStatus().state, State::Connecting);
    EXPECT_THAT(module.CalledPorts(), ElementsAre(1, 2, 2, 2, 2, 2));
}

TEST_F(SrtSupervision, ClassifiesWhatIsWrongWithAnAnswer)
{
    auto const refusal = [](std::string const& message) { return R"({"code":1,"message":")" + message + "\"}"; };
    char const* const malformed = "VEK response parse failed";
    struct {
        std::string answer;
        VekSrtTsInput::ErrorClassification_e classification;
        char const* message;
        std::string httpStatus = "200 OK";
    } const cases[] = {
        {refusal("Forbidden: Invalid credentials"), Credentials, "Invalid credentials", "401 Unauthorized"},
        {refusal("Timeout, Forbidden"), Forbidden, "Access forbidden", "403 Forbidden"},
        {refusal("Gateway Timeout"), Timeout, "Provisioning timeout", "504 Gateway Timeout"},
        {refusal("timeout"), Invalid, "Provisioning error"},
        {R"({"code":1,"message":"Forbidden","connections":[]})", Protocol, "VEK protocol mismatch"},
        {R"({"protocol":"srt"})", Protocol, "VEK protocol mismatch"},
        {Offer(TWO_PATHS, R"("redundancy_mode":"BOTH",)"), RedundancyMode, "Unsupported redundancy_mode"},
        {R"({"protocol":"SRT"})", Invalid, "Missing connections"},
        {R"({"protocol":"SRT","connections":{}})", Invalid, "Missing connections"},
        {Offer(""), DataFlow, "Unsupported data_flow"},
        {Offer(Connection(1, "srt://h:1", "INPUT")), DataFlow, "Unsupported data_flow"},
        {Offer(Connection(2, "srt://h:1")), Invalid, "Missing primary connection"},
        {"", Invalid, malformed},
        {"[]", Invalid, malformed},
        {Offer(TWO_PATHS) + "x", Invalid, malformed},
        {refusal("\xFF"), Invalid, malformed},
        {R"({"code":1,"message":2})", Invalid, malformed},
        {Offer("7"), Invalid, malformed},
        {Offer(R"({"priority":1,"uri":5,"data_flow":"OUTPUT"})"), Invalid, malformed},
        {Offer(R"({"priority":1.5,"uri":"srt://h:1","data_flow":"OUTPUT"})"), Invalid, malformed},
        {Offer(std::string(100'000, '[') + std::string(100'000, ']')), Invalid, malformed},
        {"", Invalid, malformed, "307 Temporary Redirect\r\nLocation: " + server.Url()},
        {std::string(2 << 20, ' '), Network, "VEK provisioning request failed"},
        {Offer(Connection(1, "udp://192.0.2.1:1?passphrase=secret-phrase")), Invalid, "Invalid SRT URI"},
        {Offer(Connection(1, "srt://192.0.2.1:1?passphrase=secret")), Invalid, "Invalid SRT passphrase in URI"},
        {Offer(Connection(1, "srt://[::1]:1?passphrase=secret-phrase")), Network,
         "Could not resolve SRT remote host from VEK URI"},
        {Offer(Connection(1, "srt://user:secret@192.0.2.1:1")), Network,
         "Could not resolve SRT remote host from VEK URI"},
        {Offer(Connection(1, "srt://192.0.2.1:1&passphrase=secret-phrase:2")), Network,
         "Could not resolve SRT remote host from VEK URI"},
    };
    Start();
    for (auto const& [answer, classification, message, httpStatus] : cases) {
        SCOPED_TRACE(answer.substr(0, 100));
        server.Answer(answer, httpStatus);
        Reconfigure(2);
        ExpectError(classification, message);
    }
    EXPECT_EQ(module.configs.Count(), 0);
}

TEST_F(SrtSupervision, ClassifiesWhatIsWrongWithTheHost)
{
    using Config = VekSrtTsInput::Config_t;
    TempDir const folder;
    WriteFile(folder.Path("answer"), Offer(TWO_PATHS));
    struct {
        std::string Config::* field;
        std::string value;
        VekSrtTsInput::ErrorClassification_e classification;
        char const* message;
    } const cases[] = {
        {&Config::provisioningUrl, "", Invalid, "VEK URL not configured"},
        {&Config::apiKey, "", Forbidden, "VEK API key not provisioned"},
        {&Config::apiKey, "secret\r\nX-Admin: 1", Network, "HTTP client configuration failed"},
        {&Config::password, "secret\xFF", Invalid, "VEK configuration is not valid UTF-8"},
        {&Config::provisioningUrl, "http://127.0.0.1:1/", Network, "VEK provisioning request failed"},
        {&Config::provisioningUrl, "file://" + folder.Path("answer"), Network, "VEK provisioning request failed"},
    };
    server.Answer(Offer(TWO_PATHS));
    Start();
    for (auto const& [field, value, classification, message] : cases) {
        auto const good = std::exchange(config.*field, value);
        Reconfigure();
        ExpectError(classification, message);
        config.*field = good;
    }
    EXPECT_EQ(server.requests.Count(), 1);

    module.available = false;
    Reconfigure(2);
    ExpectError(SrtUnavailable, "SRT input unavailable");
}

TEST_F(SrtSupervision, LooksForTheHttpClientUntilThereIsOne)
{
    ASSERT_TRUE(CreatePluginProduct<HttpClient>("curl"));
    auto& factory = PluginFactory<HttpClient>::Instance();
    auto* const registrar = factory.Find("curl");
    factory.Register("curl", nullptr);
    server.Answer(Offer(TWO_PATHS));
    Start();
    ExpectError(Network, "HTTP client unavailable");

    factory.Register("curl", registrar);
    RunCycles();
    EXPECT_EQ(input.GetStatus().primaryPort, 1);
}

TEST(HttpClientProduct, OffersItsOperationsWherePluginsHaveThem)
{
    EXPECT_EQ(PlaceOf(&HttpClient::Configure), 2u);
    EXPECT_EQ(PlaceOf(&HttpClient::Send), 4u);
}

TEST_F(SrtSupervision, GivesUpOnASilentService)
{
    auto const held = server.HoldAnswers();
    config.httpTotalTimeout = 1;
    Start();
    ExpectError(Network, "VEK provisioning request failed");
}

TEST_F(SrtSupervision, StopsAndIsDestroyedWithoutWaitingForTheService)
{
    config.httpConnectTimeout = config.httpTotalTimeout = 0; // no limit
    server.Answer(Offer(Connection(1, "srt://192.0.2.1:1")));
    {
        auto const held = server.HoldAnswers();
        input.Configure(config);
        input.Start();
        ASSERT_TRUE(server.requests.WaitForCount(1));
        input.Stop();
        EXPECT_EQ(input.GetStatus().state, State::Connecting);

        ProvisioningServer never;
        auto const silence = never.HoldAnswers();
        config.provisioningUrl = never.Url();
        VekSrtTsInput other(module);
        other.Configure(config);
        other.Start();
        ASSERT_TRUE(never.requests.WaitForCount(1));
    }

    input.Start();
    EXPECT_TRUE(WaitFor([&] { return input.GetStatus().primaryPort == 1; })) << "asks again, and hears the answer";
}

/// A name server that never answers, and the service's answer names its source.
class SrtLookUp : public SrtSupervision {
protected:
    void StopWhileLookingUp()
    {
        SilentNameServer names;
        setenv("no_proxy", "*", 1);
        server.Answer(Offer(Connection(1, "srt://srt.example.net:1")));
        input.Configure(config);
        input.Start();
        ASSERT_TRUE(WaitFor([&] { return names.Queries() > 0; }));
        input.Configure(config);
        input.Stop();
        EXPECT_LE(names.Queries(), 2u) << "for A and AAAA: neither has waited for the resolver to give up";
        EXPECT_EQ(input.GetStatus().state, State::Connecting);
    }
};

TEST_F(SrtLookUp, StopsWhileTheServiceIsLookedUp)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    config.provisioningUrl = "http://provisioning.example.net/provision";
    StopWhileLookingUp();
}

TEST_F(SrtLookUp, StopsWhileTheSourceIsLookedUp)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    StopWhileLookingUp();
}

TEST_F(SrtLookUp, BoundsTheLookUpsThatItLeavesBehind)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    SilentNameServer names;
    setenv("no_proxy", "*", 1);
    server.Answer(Offer(Connection(1, "srt://srt.example.net:1")));
    for (int abandoned = 0; abandoned < 16; ++abandoned) {
        size_t const queries = names.Queries();
        VekSrtTsInput other(module);
        other.Configure(config);
        other.Start();
        ASSERT_TRUE(WaitFor([&] { return names.Queries() > queries; })) << abandoned;
        other.Stop();
    }
    EXPECT_FALSE(log.Contains("too many look-ups"));

    Start();
    EXPECT_TRUE(log.Contains("Could not resolve SRT remote host 'srt.example.net': too many look-ups under way"));
    EXPECT_EQ(input.GetStatus().primaryPort, 1) << "provisioned, with the host unknown";
    EXPECT_EQ(input.GetStatus().primaryHost, "");
}

TEST_F(SrtSupervision, TellsNoSecretToAServiceWithAnUnknownCertificate)
{
    auto const pem = Generate("openssl req -x509 -newkey ed25519 -nodes -days 36500 -subj /CN=test "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout - >\"$OUT\"",
                              "pem");
    ChildProcess const impostor("openssl s_server -www -accept 127.0.0.1:0 -cert " + Quote(pem));
    ASSERT_TRUE(WaitFor([&] { return impostor.Out().find("ACCEPT") != std::string::npos; })) << impostor.Err();
    auto const banner = impostor.Out();
    config.provisioningUrl = "https://127.0.0.1:" + std::to_string(std::stoi(banner.substr(banner.rfind(':') + 1)));
    Start();
    ExpectError(Network, "VEK provisioning request failed");
    EXPECT_TRUE(impostor.WaitForOutput("unknown ca"));
}

TEST_F(SrtSupervision, WaitsForCredentialsAndBindAddresses)
{
    server.Answer(Offer(TWO_PATHS));
    config.password = "";
    Start();
    EXPECT_EQ(input.GetStatus().state, State::Idle);

    config.password = "secret";
    config.srtBindAddress = "";
    Reconfigure(8); // 28 seconds
    EXPECT_EQ(input.GetStatus().state, State::Connecting);
    RunCycles();
    ExpectError(Timeout, "VEK NIC has no usable IP address");
    EXPECT_EQ(server.requests.Count(), 0);

    config.provisioningBindAddress = "127.0.0.1";
    config.srtBindAddress = "0.0.0.0";
    Reconfigure(9);
    ExpectError(Timeout, "SRT NIC has no usable IP address");
    EXPECT_EQ(server.requests.Count(), 1);
    EXPECT_EQ(module.configs.Count(), 0);

    config.srtBindAddress = "127.0.0.1";
    Reconfigure(2);
    EXPECT_THAT(module.CalledPorts(), ElementsAre(1));
}

TEST_F(SrtSupervision, DiscardsTheAnswerToAReplacedConfiguration)
{
    server.Answer(Offer(Connection(1, "srt://192.0.2.1:1")));
    auto held = server.HoldAnswers();
    input.Configure(config);
    input.Start();
    ASSERT_TRUE(server.requests.WaitForCount(1));
    config.entitlement = "sport";
    input.Configure(config);
    held.unlock();
    AwaitPause();
    EXPECT_EQ(input.GetStatus().provisionedAt, 0);

    server.Answer(Offer(Connection(1, "srt://192.0.2.1:2")));
    RunCycles(2);
    EXPECT_THAT(module.CalledPorts(), ElementsAre(2));
}

TEST_F(SrtSupervision, SubscriberMayReadTheStatusWhileTheConnectionIsStopped)
{
    input.Subscribe([this](TsPacket const& packet) {
        input.GetStatus();
        packets.Put(packet);
    });
    server.Answer(Offer(TWO_PATHS));
    Start();
    RunCycles(2);
    EXPECT_EQ(packets.Count(), 1) << "replaced by the worker";
    Reconfigure(2);
    EXPECT_EQ(packets.Count(), 2) << "dropped by Configure";
    input.Stop();
    EXPECT_EQ(packets.Count(), 3);

    module.linkState = SrtConnectionState_e::Connected;
    input.Start();
    EXPECT_TRUE(module.configs.WaitForCount(4)) << "connects anew";
}

class SrtFromFfmpeg : public Provisioned<LibSrtModule> {
protected:
    static std::string Source() { return Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=1 -c:v mpeg2video -g 5", "ts"); }

    /// Sends the source again and again, to the first caller that knows the passphrase.
    std::unique_ptr<ChildProcess> Listen(std::string const& options = "") const
    {
        auto sender = std::make_unique<ChildProcess>("ffmpeg -v error -re -stream_loop -1 -i " + Quote(Source()) +
                                                     " -c copy -f mpegts " +
                                                     Quote(Uri("secret-phrase") + "&mode=listener" + options));
        EXPECT_TRUE(WaitFor([&] { return IsUdpPortBound(port); })) << sender->Err();
        return sender;
    }

    std::string Uri(std::string const& passphrase) const
    {
        return "srt://127.0.0.1:" + std::to_string(port) + "?latency=500000&passphrase=" + passphrase;
    }

    template <typename Predicate>
    [[nodiscard]] bool WaitForStatistics(Predicate const& holds)
    {
        return WaitFor([&] { return holds(input.GetStatus().statistics); });
    }

    uint16_t const port = FreeUdpPort();
};

TEST_F(SrtFromFfmpeg, EncryptedStreamArrivesByteForByteAfterAFailover)
{
    auto const sender = Listen();
    server.Answer(Offer(Connection(1, Uri("wrong-secret")) + ',' + Connection(2, Uri("secret-phrase")), FAILOVER));
    input.Subscribe(packets);
    Start();
    RunCycles();
    ASSERT_TRUE(WaitForStatistics([](auto const& srt) { return srt.rejected; }));
    EXPECT_EQ(input.GetStatus().statistics.lastError, "Incorrect passphrase");

    RunCycles();
    auto const expected = ReadFile(Ffmpeg("-i " + Quote(Source()) + " -c copy", "ts"));
    ASSERT_TRUE(packets.WaitForCount(expected.size() / TsPacket::SIZE)) << sender->Err();
    Bytes received;
    for (TsPacket const& packet : packets.Items())
        received.insert(received.end(), packet.GetTsPacketPointer(), packet.GetTsPacketPointer() + packet.GetSize());
    received.resize(expected.size());
    EXPECT_TRUE(received == expected);

    RunCycles();
    auto const status = input.GetStatus();
    EXPECT_EQ(status.state, State::Connected);
    EXPECT_TRUE(status.statistics.encrypted);
    EXPECT_EQ(status.statistics.buffer.latency, 500);
    EXPECT_GE(status.statistics.traffic.bytes, expected.size());

    input.Stop();
    EXPECT_EQ(input.GetStatus().statistics.state, SrtConnectionState_e::Disconnected);
    EXPECT_EQ(input.GetStatus().statistics.links.at(1).state, SrtConnectionState_e::Disconnected);
    EXPECT_EQ(input.GetStatus().statistics.delivery.tsPackets, packets.Count());
    input.ResetSrtStatistics();
    EXPECT_EQ(input.GetStatus().statistics.delivery.tsPackets, 0);
}

TEST_F(SrtFromFfmpeg, StopsAtOnceWhileAPeerDoesNotAnswer)
{
    Qen::CDatagramReceive const silent(Qen::CIpAddress("127.0.0.1"), port);
    config.retryPeriod = 3600; // also the time the SRT input may take to connect
    server.Answer(Offer(Connection(1, Uri("secret-phrase"))));
    Start();
    RunCycles();
    ASSERT_EQ(input.GetStatus().statistics.state, SrtConnectionState_e::Connecting);
    input.Stop();
    EXPECT_EQ(input.GetStatus().statistics.state, SrtConnectionState_e::Disconnected);
}

TEST_F(SrtFromFfmpeg, WaitsForTheSenderAndComesBackAfterLosingIt)
{
    server.Answer(Offer(Connection(1, Uri("secret-phrase"))));
    input.Subscribe(packets);
    Start();
    RunCycles();
    EXPECT_EQ(input.GetStatus().statistics.state, SrtConnectionState_e::Connecting);

    auto sender = Listen("&payload_size=1000");
    ASSERT_TRUE(WaitForStatistics([](auto const& srt) { return srt.delivery.tsPackets > 0; }));
    sender->Stop();
    ASSERT_TRUE(WaitForStatistics([](auto const& srt) { return srt.lastError == "Connection lost"; }));

    packets.Take();
    sender = Listen();
    RunCycles();
    ASSERT_TRUE(packets.WaitForCount(1));
    EXPECT_EQ(packets[0].GetSyncByte(), TsPacket::SYNC_BYTE);
}

/// srt-live-transmit sends what it reads from a pipe, one message for each read of at most `chunk` bytes, as a
/// listener behind a proxy that loses datagrams both ways. The test writes the stream into the pipe in pieces of
/// random size at 16 Mbit/s, so that the messages come in every size up to the chunk.
class SrtFromSrtLiveTransmit : public testing::Test {
protected:
    struct Run_t {
        unsigned seed;
        size_t chunk;
        double loss; ///< Of the datagrams each way, a twentieth of them in bursts of up to 40 unless `alone`.
        bool alone = false;
        std::string senderOptions;
    };

    struct Received_t {
        Bytes stream;
        uint64_t dropped = 0; ///< Messages that SRT gave up.
    };

    enum class Receiver_e { Ours, SrtLiveTransmit };

    static constexpr std::array<uint8_t, TsPacket::SIZE> NULL_PACKET = [] {
        std::array<uint8_t, TsPacket::SIZE> packet{0x47, 0x1f, 0xff, 0x10};
        std::fill(packet.begin() + 4, packet.end(), 0xff);
        return packet;
    }();

    static constexpr size_t HANDSHAKE_DATAGRAMS = 10;

    static Bytes const& Stream()
    {
        static Bytes const stream =
            ReadFile(Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=2 -c:v mpeg2video -g 5 -muxrate 8M", "ts"));
        return stream;
    }

    static Received_t Transmit(Bytes const& stream, Run_t const& run, Receiver_e receiver)
    {
        TempDir const dir;
        auto const fifo = dir.Path("pipe");
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Qen::CFileDescriptor pipe(open(fifo.c_str(), O_RDWR | O_CLOEXEC)); // so that opening it to read returns
        uint16_t const port = FreeUdpPort();
        std::string const options = "?latency=1000";
        ChildProcess const sender(
            "srt-live-transmit -chunk:" + std::to_string(run.chunk) + " file://con " +
            Quote("srt://:" + std::to_string(port) + options + "&mode=listener" + run.senderOptions) + " <" +
            Quote(fifo));
        EXPECT_TRUE(WaitFor([&] { return IsUdpPortBound(port); })) << sender.Err();
        // The handshake gets through: to connect again after it failed is the business of the input's owner.
        LossyProxy const proxy(port, [random = std::mt19937(run.seed), run, burst = 0](bool, size_t index) mutable {
            if (index < HANDSHAKE_DATAGRAMS)
                return false;
            if (burst > 0)
                return --burst, true;
            std::uniform_real_distribution<double> chance;
            if (!run.alone && chance(random) < run.loss / 20)
                burst = std::uniform_int_distribution(0, 39)(random);
            return burst > 0 || chance(random) < run.loss * 19 / 20;
        });

        Received_t received;
        LibSrtModule module;
        auto const input = module.CreateInput();
        Collector<TsPacket> packets;
        std::unique_ptr<ChildProcess> witness;
        auto const output = dir.Path("received");
        if (receiver == Receiver_e::Ours) {
            input->Subscribe(packets);
            SrtInputConfig_t config;
            config.latency = 1000;
            config.links[1] = {.localAddress = Qen::CIpAddress("127.0.0.1"),
                               .remoteAddress = Qen::CIpAddress("127.0.0.1"),
                               .remotePort = proxy.Port()};
            input->Configure(config);
            input->Start();
            EXPECT_TRUE(WaitFor([&] {
                SrtInputStatus_t status;
                return input->GetStatus(status) && status.state == SrtConnectionState_e::Connected;
            }));
        } else {
            witness = std::make_unique<ChildProcess>(
                "srt-live-transmit " + Quote("srt://127.0.0.1:" + std::to_string(proxy.Port()) + options) +
                " file://con >" + Quote(output));
        }

        // srt-live-transmit gives up what is on its way when its input ends, so null packets follow the stream for
        // longer than the latency.
        Bytes written = stream;
        for (int packet = 0; packet < 12'000; ++packet)
            written.insert(written.end(), NULL_PACKET.begin(), NULL_PACKET.end());
        std::mt19937 random(run.seed);
        auto const start = std::chrono::steady_clock::now();
        for (size_t offset = 0; offset < written.size();) {
            size_t const size =
                std::min(std::uniform_int_distribution<size_t>(1, 8192)(random), written.size() - offset);
            EXPECT_EQ(write(pipe.Get(), written.data() + offset, size), ssize_t(size));
            offset += size;
            std::this_thread::sleep_until(start + std::chrono::microseconds(offset / 2)); // 16 Mbit/s
        }

        if (receiver == Receiver_e::Ours) {
            (void)WaitFor([&] { return packets.Count() >= written.size() / TsPacket::SIZE; },
                          std::chrono::milliseconds(1500));
            SrtInputStatus_t status;
            input->GetStatus(status);
            input->Stop();
            received.dropped = status.losses.dropped;
            for (TsPacket const& packet : packets.Items())
                received.stream.insert(received.stream.end(), packet.GetTsPacketPointer(),
                                       packet.GetTsPacketPointer() + TsPacket::SIZE);
        } else {
            witness->Stop();
            received.stream = ReadFile(output);
        }
        received.stream.resize(std::min(received.stream.size(), stream.size()));
        return received;
    }

    /// Every packet received is one of the stream's, in order, and what SRT did not give up is all there.
    static void ExpectWhole(Bytes const& stream, Received_t const& received, Run_t const& run)
    {
        SCOPED_TRACE("seed " + std::to_string(run.seed) + ", chunk " + std::to_string(run.chunk) + ", loss " +
                     std::to_string(run.loss) + ", dropped " + std::to_string(received.dropped));
        if (received.dropped == 0) {
            EXPECT_EQ(received.stream.size(), stream.size());
            EXPECT_TRUE(received.stream == stream);
            return;
        }
        size_t next = 0;
        for (size_t offset = 0; offset + TsPacket::SIZE <= received.stream.size(); offset += TsPacket::SIZE) {
            auto const packet = std::span(received.stream).subspan(offset, TsPacket::SIZE);
            if (std::ranges::equal(packet, NULL_PACKET))
                break; // what follows the stream
            while (next + TsPacket::SIZE <= stream.size() &&
                   !std::ranges::equal(packet, std::span(stream).subspan(next, TsPacket::SIZE)))
                next += TsPacket::SIZE;
            ASSERT_LT(next, stream.size()) << "packet " << offset / TsPacket::SIZE << " is not the stream's";
            next += TsPacket::SIZE;
        }
        // A lost message of up to 1456 bytes costs the packets that it touches, at most 9.
        EXPECT_GE(received.stream.size() / TsPacket::SIZE + 9 * received.dropped, stream.size() / TsPacket::SIZE);
    }
};

TEST_F(SrtFromSrtLiveTransmit, DeliversWhatSrtLiveTransmitDeliversThroughLoss)
{
    // The witness's own receiver, on a loaded machine, may give up what its thread took too long to read: it must
    // come out whole in one of a few runs, with the seed's losses in each.
    constexpr int ATTEMPTS = 3;
    Run_t const run{7, 1456, 0.03};
    Received_t witness;
    for (int attempt = 0; attempt < ATTEMPTS && !(witness.stream == Stream()); ++attempt)
        witness = Transmit(Stream(), run, Receiver_e::SrtLiveTransmit);
    ASSERT_TRUE(witness.stream == Stream()) << witness.stream.size() << " bytes of " << Stream().size();
    ExpectWhole(Stream(), Transmit(Stream(), run, Receiver_e::Ours), run);
}

// A packet filter rebuilds what was lost without its message number: it belongs to the stream all the same.
TEST_F(SrtFromSrtLiveTransmit, DeliversWhatForwardErrorCorrectionRebuilds)
{
    // Up to the largest payload that the filter leaves of SRT's 1456 bytes, beyond the payload size configured.
    // With no retransmission, a receiver on a loaded machine may give up what its thread took too long to read, the
    // witness and ours alike. So a run counts only where the witness came out whole, and ours must come out whole in
    // one of a few such runs; the losses are the seed's in every run.
    constexpr int ATTEMPTS = 3;
    for (size_t const chunk : {size_t{1000}, size_t{1452}}) {
        Run_t const run{11, chunk, 0.005, true, "&packetfilter=fec,cols:10,rows:5,arq:never"};
        bool isJudged = false;
        bool isWhole = false;
        for (int attempt = 0; attempt < ATTEMPTS && !isWhole; ++attempt) {
            if (Transmit(Stream(), run, Receiver_e::SrtLiveTransmit).stream != Stream())
                continue;
            isJudged = true;
            isWhole = Transmit(Stream(), run, Receiver_e::Ours).stream == Stream();
        }
        EXPECT_TRUE(isJudged) << "the witness lost data in every run, chunk " << chunk;
        EXPECT_TRUE(isWhole) << chunk;
    }
}

/// Seeds drawn by hand: raise it to search widely.
constexpr unsigned SEARCHED_SEEDS = 6;

TEST_F(SrtFromSrtLiveTransmit, DeliversEveryPacketOfMessagesOfAnySizeThroughLoss)
{
    for (unsigned seed = 1; seed <= SEARCHED_SEEDS; ++seed) {
        std::mt19937 random(seed);
        // Below a packet the messages are many: they carry a shorter stream.
        size_t const chunk = std::array<size_t, 6>{1456, 1316, 1000, 376, 188, 100}[seed % 6] -
                             std::uniform_int_distribution<size_t>(0, 40)(random);
        Run_t const run{seed, chunk, std::uniform_real_distribution(0.0, 0.15)(random)};
        size_t const packets = std::min(Stream().size(), 2000 * chunk) / TsPacket::SIZE;
        Bytes const stream(Stream().begin(), Stream().begin() + ptrdiff_t(packets * TsPacket::SIZE));
        ExpectWhole(stream, Transmit(stream, run, Receiver_e::Ours), run);
    }
}

} // namespace
} // namespace Vyr::Test
