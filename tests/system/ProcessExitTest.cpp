/*
 * Uses the shared services and the plug-ins in a child process and then lets that process exit,
 * once for each order of use. The child runs five steps that each drive one group of components
 * and throw through Require when a result is wrong; then it checks that the plug-in libraries are
 * mapped and calls std::exit(0). Some steps keep results in static objects or leave work queued,
 * so that the exit has something to take down. The parent judges the exit status and the error
 * output.
 */
#include "support/Files.h"
#include "support/Generate.h"
#include "support/Network.h"
#include "support/Paths.h"
#include "support/RandomPicture.h"
#include "support/Slices.h"
#include "support/Udp.h"
#include "support/Wait.h"

#include <vyr/adapters/srt/LibSrtModule.h>
#include <vyr/atsc3/signalling/TextCompressor.h>
#include <vyr/ca/crypto/DvbCsaCrypto.h>
#include <vyr/ca/crypto/RsaCrypto.h>
#include <vyr/ca/crypto/RsaKeyGenerator.h>
#include <vyr/es/audio/Ac4AudioFrameAnalyzer.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/foundation/plugin/UniversalModuleFactory.h>
#include <vyr/foundation/sched/PreciseScheduler.h>
#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/foundation/sched/SharedThreadPool.h>
#include <vyr/media/codec/AudioDecodeChain.h>
#include <vyr/media/codec/AudioEncodeChain.h>
#include <vyr/media/codec/VideoDecodeChain.h>
#include <vyr/media/codec/VideoEncodeChain.h>
#include <vyr/net/frame/NetFile.h>
#include <vyr/tsio/srt/HttpClient.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

// What is judged here is the end of the process: static objects go, shared threads stop and plug-ins are unloaded, in
// an order that depends on what was used first. Under the sanitizers a leak or a race changes the exit status.

namespace Vyr::Test {
namespace {

// Throws, because a failed gtest expectation in the child would leave its exit status at 0. An
// exception that leaves a step keeps the child from reaching std::exit(0), and the death test
// fails.
void Require(bool holds, std::string const& what)
{
    if (!holds)
        throw std::runtime_error("failed: " + what);
}

/// Leaves each service busy, and with work that it will never get to.
void UseSchedulers()
{
    static std::atomic<int> shared, precise;
    SharedScheduler::Instance().ScheduleEvent([] { ++shared; }, 1, true);
    // Aborts when called, so a service that ran its pending events while stopping would change the
    // exit status.
    SharedScheduler::Instance().ScheduleEvent([] { std::abort(); }, 3'600'000, false);
    PreciseScheduler::GetInstance().ScheduleEvent([](uint64_t&) { ++precise; }, 1);
    PreciseScheduler::GetInstance().ScheduleEvent([](uint64_t&) { std::abort(); }, UINT64_MAX);
    Require(WaitFor([] { return shared > 0 && precise > 0; }), "schedulers");

    // The first job is awaited and shows that the pool runs; the others are only posted, so the
    // exit can meet jobs still queued.
    SharedThreadPool::SubmitJob([] {}).get();
    for (int i = 0; i < 10'000; ++i)
        SharedThreadPool::SubmitJob([] { Qen::CThread::Sleep(1); });
}

void UseSockets()
{
    static ByteSlice kept; // outlives the receiver, and is released during the exit
    std::atomic<bool> received = false;
    uint16_t const port = FreeUdpPort();
    IpPayloadReceive receiver;
    receiver.Subscribe([&](ByteSlice datagram, uint64_t) {
        kept = std::move(datagram);
        // Set after the slice is stored, so whoever sees the flag finds the slice complete.
        received = true;
    });
    receiver.ConfigureIp(LoopbackConfig(port));
    receiver.Start();
    UdpSender().Send(RandomBytes(100), port);
    Require(WaitFor([&] { return received.load(); }), "socket thread");

    LibSrtModule module;
    auto const caller = module.CreateInput();
    caller->Configure({.links = {{1, {.remoteAddress = Qen::CIpAddress("127.0.0.1"), .remotePort = FreeUdpPort()}}}});
    caller->Start();
}

void UseCodecs()
{
    static Picture keptPicture; // its planes are the codec library's
    // The decoders are declared before the encoders and so outlive them, since the encoders'
    // callbacks refer to them.
    VideoDecodeChain videoDecoder;
    VideoEncodeChain videoEncoder;
    videoDecoder.Configure({.codec = VideoDecodeChain::Codec_e::Avc});
    videoEncoder.Configure({.codec = VideoEncodeChain::Codec_e::Avc, .encoderParam1 = 1'000'000});
    videoDecoder.SubscribePicture([](Picture const& picture) { keptPicture = picture; });
    videoEncoder.SubscribeAccessUnit(
        [&](AccessUnit const& unit) { videoDecoder.PutFragment({unit.GetData(), unit.GetPts(), 0}); });
    for (unsigned i = 0; i < 5; ++i) {
        Picture picture = RandomPicture(64, 64, PictureInfo_t::PixelFormat_e::Yuv420p);
        picture.SetPts(Pcr(i * 3600, 0));
        videoEncoder.PutPicture(picture);
    }
    // The encoder is drained first: what it still holds goes through the callback into the
    // decoder, which is then drained in turn.
    videoEncoder.Drain();
    videoDecoder.Drain();
    Require(keptPicture.GetInfo() != nullptr, "H.264");

    size_t soundCount = 0;
    AudioDecodeChain audioDecoder;
    AudioEncodeChain audioEncoder;
    audioDecoder.SetCodec(AudioCodecInfo_t::Codec_e::Eac3);
    audioEncoder.Configure({.codec = AudioCodecInfo_t::Codec_e::Eac3});
    audioDecoder.SubscribeSound([&](Sound const&) { ++soundCount; });
    audioEncoder.Subscribe(
        [&](AccessUnit const& unit) { audioDecoder.PutFragment({unit.GetData(), unit.GetPts(), 0}); });
    // 22'050 samples at 44'100 per second are half a second of sound.
    audioEncoder.PutSound(Sound(22'050, {SoundInfo_t::ChannelConfig_e::Stereo, 44'100}, Pcr(0)));
    audioEncoder.Drain();
    Require(soundCount > 0, "E-AC-3");

    CreatePluginProduct<Smpte302Decoder>("lpcm-universal")->Drain();
    Require(!CreatePluginProduct<Ac4AudioFrameAnalyzer>("dolby-ac4")->AnalyzeFrame({}), "AC-4");
}

void UseCiphers()
{
    RsaKeyGenerator::RsaKeyPair_t pair;
    auto const generator = CreatePluginProduct<RsaKeyGenerator>("dopenssl");
    Require(generator->SetKeySize(1024) && generator->Generate("seed", pair), "key generator");
    Require(CreatePluginProduct<RsaCrypto>("openssl")->Configure({.key = pair.privateKey}), "RSA");

    ByteSlice payload = ToSlice(RandomBytes(184));
    auto const csa = CreatePluginProduct<DvbCsaCrypto>("libdvbcsa");
    Require(csa->SetControlWord(ToSlice(RandomBytes(8))) && csa->Decrypt(payload, payload.size()), "DVB-CSA");
}

void UseOtherPlugins()
{
    Require(UniversalModuleFactory::GetInstance().GetDvbModuleCount() == 0, "hardware modules");

    std::string text;
    ByteSlice const compressed = ToSlice(ReadFile(Generate("echo text | gzip >\"$OUT\"", "gz")));
    Require(CreatePluginProduct<TextCompressor>("zlib")->Decompress(compressed, text, compressed.size()), "gzip");

    auto const client = CreatePluginProduct<HttpClient>("curl");
    // Configuring must succeed and sending must fail, as no server is expected on port 1 of the
    // loopback address.
    Require(client->Configure({.url = "https://127.0.0.1:1"}) && !client->Send("", text), "HTTP");

    TempDir const folder;
    auto const capture = FromHex("d4c3b2a1 0200 0400 00000000 00000000 ffff0000 01000000"
                                 "01000000 00000000 0e000000 0e000000 ffffffffffff 020000000001 0800");
    Require(CreatePluginProduct<NetFile>("pcap")->Open(folder.Write("one.pcap", capture), true, 0), "capture file");
}

// Looks for each libvyr- file of the build in the list of files mapped into this process, so a new
// plug-in that no step uses fails here.
void RequireEveryPluginLoaded()
{
    std::string maps;
    std::getline(std::ifstream("/proc/self/maps"), maps, '\0');
    for (auto const& entry : std::filesystem::directory_iterator(BuildPath("lib")))
        if (std::string const name = entry.path().filename(); name.starts_with("libvyr-"))
            Require(maps.find(name) != std::string::npos, "loading " + name);
}

enum class Order_e { ServicesFirst, PluginsFirst, AllAtOnce };

void UseEverythingAndExit(Order_e order)
{
    // A shutdown that hangs is ended by SIGALRM after 120 seconds and counts as a failure.
    alarm(120);
    // UseSchedulers must stay first: the concurrent case skips the first element and calls that
    // function by name.
    std::array steps{&UseSchedulers, &UseSockets, &UseCodecs, &UseCiphers, &UseOtherPlugins};
    if (order == Order_e::PluginsFirst)
        std::ranges::reverse(steps);
    if (order == Order_e::AllAtOnce) {
        // The threads are joined at the end of this block, so every step is complete before the
        // plug-ins are looked up.
        std::vector<std::jthread> const threads(steps.begin() + 1, steps.end());
        UseSchedulers(); // a thread that has posted for never could not end
    } else {
        for (auto const step : steps)
            step();
    }
    RequireEveryPluginLoaded();
    std::exit(0);
}

class ProcessExitDeathTest : public testing::TestWithParam<Order_e> {};

TEST_P(ProcessExitDeathTest, IsCleanAfterEverySharedServiceAndPluginWasUsed)
{
    // This style starts the test program anew for the child, where a plain fork would copy a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is checked as well as the status, since a sanitizer may print a report without
    // changing the status.
    EXPECT_EXIT(UseEverythingAndExit(GetParam()), testing::ExitedWithCode(0),
                testing::Not(testing::HasSubstr("Sanitizer")));
}

INSTANTIATE_TEST_SUITE_P(, ProcessExitDeathTest,
                         testing::Values(Order_e::ServicesFirst, Order_e::PluginsFirst, Order_e::AllAtOnce));

} // namespace
} // namespace Vyr::Test
