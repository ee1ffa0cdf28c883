// Tells what a transport stream carries.
//
//     file or socket -> [T2-MI extractor] -> container [with a BISS descrambler] -> report [-> picture -> JPEG]

#include "common/Host.h"
#include "common/Receiver.h"
#include "common/Report.h"

#include <qen/File.h>
#include <vyr/ca/biss/Biss1Descrambler.h>
#include <vyr/ca/biss/Biss2Descrambler.h>
#include <vyr/media/codec/VideoEncodeChain.h>
#include <vyr/tsio/input/TsInputIpSocket.h>

using namespace Vyr;
using namespace Example;

namespace {

struct Options_t {
    std::string source;
    uint64_t deadline = Qen::Time::NEVER;
    bool fec = false;
    Receiver::Options_t receiver;
    bool decode = false;
    std::optional<std::string> snapshotPath;

    // Without --seconds the deadline stays NEVER, and the time is never up.
    bool IsTimeUp() const { return deadline != Qen::Time::NEVER && Qen::Time::GetTicks1M() >= deadline; }
};

TsContainer::Descrambler MakeDescrambler(std::string const& digits)
{
    constexpr size_t BISS1_DIGITS = 12;
    constexpr size_t BISS2_DIGITS = 32;
    // With length and digits checked here, std::stoul below meets no sign, space or stray letter,
    // and cannot throw.
    if ((digits.size() != BISS1_DIGITS && digits.size() != BISS2_DIGITS) ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("--biss needs 12 or 32 hexadecimal digits");
    ByteSlice const sessionWord(digits.size() / 2);
    // Two digits make a byte: 12 digits give 6 bytes, and with `1f` at the start, byte 0 is 31.
    for (size_t i = 0; i < sessionWord.size(); ++i)
        sessionWord[i] = static_cast<unsigned char>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));

    if (digits.size() == BISS1_DIGITS) {
        auto const biss = std::make_shared<Biss1Descrambler>();
        biss->Configure({.mode = Biss1Descrambler::Mode_e::Biss1, .sessionWord = sessionWord});
        // The function owns the descrambler through the shared pointer, and its copies share that
        // one. The result is copied into the packet that the caller provides.
        return [biss](TsPacket const& received, TsPacket& clear) {
            clear.CopyFrom(biss->DescramblePacket(received));
            return true;
        };
    }
    auto const biss = std::make_shared<Biss2Descrambler>();
    biss->Configure({.mode = Biss2Descrambler::Mode_e::ClearSessionWord, .sessionWord = sessionWord});
    return [biss](TsPacket const& received, TsPacket& clear) {
        clear.CopyFrom(biss->DescramblePacket(received, 0));
        return true;
    };
}

Options_t ReadOptions(CommandLine& commandLine)
{
    // The callbacks below refer to this local, so they may run only within Parse.
    Options_t options;
    commandLine.AddOption("--seconds", "N", "stop after so many seconds", [&](std::string const& value) {
        // The clock ticks in microseconds. With `10` the deadline is 10,000,000 ticks after the
        // option is read, so the search for a file's program map counts too.
        options.deadline = Qen::Time::GetTicks1M() + ParseNumber(value, 1, UINT32_MAX, "--seconds") * 1'000'000;
    });
    commandLine.AddFlag("--fec", "repair RTP from the SMPTE 2022-1 streams on port + 2 and + 4", options.fec);
    commandLine.AddOption("--t2mi", "PID:PLP", "look into one PLP of a T2-MI stream", [&](std::string const& value) {
        size_t const colon = value.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error("--t2mi needs PID:PLP");
        // In `4096:1` the colon is at 4: the PID is read from `4096` and the PLP from `1`.
        options.receiver.t2miPid = ParseNumber(value.substr(0, colon), 0, TsPacket::NULL_PID, "the PID");
        options.receiver.plp = static_cast<uint8_t>(ParseNumber(value.substr(colon + 1), 0, UINT8_MAX, "the PLP"));
    });
    commandLine.AddOption("--biss", "HEX", "descramble with this session word: 12 digits for BISS-1, 32 for BISS-2",
                          [&](std::string const& value) { options.receiver.descrambler = MakeDescrambler(value); });
    commandLine.AddFlag("--decode", "decode every stream, and count its pictures or frames of sound", options.decode);
    commandLine.AddOption("--snapshot", "FILE.jpg", "decode, and save the first picture", [&](std::string const& path) {
        // Without decoding, a probe never attaches the picture listener, so there would be nothing
        // to save.
        options.decode = true;
        options.snapshotPath = path;
    });
    options.source = commandLine.Parse({"SOURCE"}, "Lists the programs and streams in SOURCE, which is a file, "
                                                   "udp://address:port or rtp://address:port,\n"
                                                   "when the file ends, the time is up or Ctrl-C is pressed.")[0];
    return options;
}

void WriteJpeg(Picture const& picture, std::string const& path)
{
    Qen::CFile file(path, Qen::FileMode_e::Write);
    // Stays false when the encoder delivers nothing as well as when the write fails. Declared,
    // like the file, before the encoder, whose callback refers to both.
    bool isWritten = false;
    VideoEncodeChain encoder;
    encoder.Configure({.codec = VideoEncodeChain::Codec_e::Jpeg});
    encoder.SubscribeAccessUnit([&](VideoAccessUnit const& unit) { isWritten = file.Write(unit.GetData()); });
    encoder.PutPicture(picture);
    // The encoder may hold the picture until it is drained, so the test comes after.
    encoder.Drain();
    if (!isWritten)
        throw std::runtime_error("cannot write " + path);
}

void Listen(Options_t const& options, Endpoint_t const& endpoint, Receiver& receiver)
{
    constexpr int SOCKET_BUFFER_SIZE = 4 << 20;
    IpPayloadReceive::IpConfig_t config;
    config.m_IpV4Group = endpoint.address;
    config.m_Port = endpoint.port;

    TsInputIpSocket input; // tells UDP from RTP by itself, and its end delivers what it has held back
    input.SetFecEnabled(options.fec);
    input.SetSocketBufferSize(SOCKET_BUFFER_SIZE);
    if (!input.ConfigureIp(config))
        throw std::runtime_error("cannot listen on " + options.source);
    // Connected before Start, so that no packet is missed.
    input.Subscribe({&receiver, &Receiver::PutPacket});
    input.Start();
    // A unicast address needs no group membership.
    if (endpoint.address.IsMulticast())
        input.SendIgmpJoin();
    // The input ends with this function, so it delivers no more once the caller goes on to the
    // report.
    WaitUntil([&] { return options.IsTimeUp(); });
}

void Receive(CommandLine& commandLine)
{
    Options_t const options = ReadOptions(commandLine);
    std::optional<Endpoint_t> const endpoint = ParseEndpoint(options.source);
    auto const isTimeUp = [&] { return options.IsTimeUp(); };
    Receiver receiver(options.receiver);
    if (!endpoint)
        receiver.FindProgramMap(options.source, isTimeUp);

    // Outlives the report, whose probes write to it through keepFirst.
    std::optional<Picture> firstPicture;
    // Called for the pictures of every decoded video stream; whichever comes first stays.
    auto const keepFirst = [&](Picture const& picture) {
        if (!firstPicture)
            firstPicture = picture;
    };
    Report report(receiver.GetContainer(), {.decode = options.decode, .pictureListener = keepFirst});
    receiver.RunSchedule();
    if (endpoint)
        Listen(options, *endpoint, receiver);
    else
        receiver.PlayFile(options.source, isTimeUp);
    // Comes before Print, which may run only when the container has ceased to deliver.
    receiver.RunSchedule();
    report.Print();

    if (!options.snapshotPath)
        return;
    // Tested after Print, because draining the probes there can bring out the first picture of a
    // short stream.
    if (!firstPicture)
        throw std::runtime_error("no picture was decoded for " + *options.snapshotPath);
    WriteJpeg(*firstPicture, *options.snapshotPath);
}

} // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv, &Receive);
}
