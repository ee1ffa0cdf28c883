// Tells what a transport stream carries.
//
//     file or socket -> [T2-MI extractor] -> container [with a BISS descrambler] -> report

#include "common/Host.h"
#include "common/Report.h"

#include <vyr/ca/biss/Biss1Descrambler.h>
#include <vyr/ca/biss/Biss2Descrambler.h>
#include <vyr/tsio/input/TsInputIpSocket.h>
#include <vyr/tsio/t2mi/T2MIRealtimeExtractor.h>
#include <vyr/tsproc/container/TsContainer.h>
#include <vyr/tsproc/file/TsFile.h>

using namespace Vyr;
using namespace Example;

namespace {

struct Options_t {
    std::string source;
    uint64_t deadline = Qen::Time::NEVER;
    bool fec = false;
    std::optional<uint16_t> t2miPid;
    uint8_t plp = 0;
    TsContainer::Descrambler descrambler;

    bool IsTimeUp() const { return deadline != Qen::Time::NEVER && Qen::Time::GetTicks1M() >= deadline; }
};

TsContainer::Descrambler MakeDescrambler(std::string const& digits)
{
    constexpr size_t BISS1_DIGITS = 12;
    constexpr size_t BISS2_DIGITS = 32;
    if ((digits.size() != BISS1_DIGITS && digits.size() != BISS2_DIGITS) ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw std::runtime_error("--biss needs 12 or 32 hexadecimal digits");
    ByteSlice const sessionWord(digits.size() / 2);
    for (size_t i = 0; i < sessionWord.size(); ++i)
        sessionWord[i] = static_cast<unsigned char>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));

    if (digits.size() == BISS1_DIGITS) {
        auto const biss = std::make_shared<Biss1Descrambler>();
        biss->Configure({.mode = Biss1Descrambler::Mode_e::Biss1, .sessionWord = sessionWord});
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
    Options_t options;
    commandLine.AddOption("--seconds", "N", "stop after so many seconds", [&](std::string const& value) {
        options.deadline = Qen::Time::GetTicks1M() + ParseNumber(value, 1, UINT32_MAX, "--seconds") * 1'000'000;
    });
    commandLine.AddFlag("--fec", "repair RTP from the SMPTE 2022-1 streams on port + 2 and + 4", options.fec);
    commandLine.AddOption("--t2mi", "PID:PLP", "look into one PLP of a T2-MI stream", [&](std::string const& value) {
        size_t const colon = value.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error("--t2mi needs PID:PLP");
        options.t2miPid = ParseNumber(value.substr(0, colon), 0, TsPacket::NULL_PID, "the PID");
        options.plp = static_cast<uint8_t>(ParseNumber(value.substr(colon + 1), 0, UINT8_MAX, "the PLP"));
    });
    commandLine.AddOption("--biss", "HEX", "descramble with this session word: 12 digits for BISS-1, 32 for BISS-2",
                          [&](std::string const& value) { options.descrambler = MakeDescrambler(value); });
    options.source = commandLine.Parse({"SOURCE"}, "Lists the programs and streams in SOURCE, which is a file, "
                                                   "udp://address:port or rtp://address:port,\n"
                                                   "when the file ends, the time is up or Ctrl-C is pressed.")[0];
    return options;
}

/// The container and what leads to it. The thread that brings the packets also runs the container's schedule, so that
/// the tables keep up with a file however fast it is read.
class Receiver {
public:
    explicit Receiver(Options_t const& options)
        : m_T2miPid(options.t2miPid), m_Container(m_Schedule, options.descrambler)
    {
        m_T2mi.SetPlpId(options.plp);
        m_T2mi.Subscribe({&m_Container, &TsContainer::PutPacket});
        m_Container.SubscribeProgramMap([this](ProgramMap const& programs) { m_HasMap = !programs.empty(); });
    }

    MediaContainer& GetContainer() { return m_Container; }
    bool HasMap() const { return m_HasMap; }

    void PutPacket(TsPacket const& packet)
    {
        if (!m_T2miPid)
            m_Container.PutPacket(packet);
        else if (packet.GetPid() == m_T2miPid)
            m_T2mi.PutTsPacket(packet);

        constexpr unsigned PACKETS_PER_RUN = 256;
        if (!m_HasMap || ++m_PacketCount % PACKETS_PER_RUN == 0)
            RunSchedule();
    }

    void RunSchedule()
    {
        while (m_Schedule.ProcessDueEvents() != 0) {
        }
    }

    /// For a stream that starts anew. Its only SDT would otherwise pass for a repeated packet, and be dropped.
    void Rewind()
    {
        m_T2mi.ResetReceiveState();
        m_Container.GetSiAccess().Stop();
        m_Container.GetSiAccess().Start();
    }

private:
    std::optional<uint16_t> m_T2miPid;
    bool m_HasMap = false;
    unsigned m_PacketCount = 0;
    Qen::CSchedule m_Schedule;
    TsContainer m_Container;
    T2MIRealtimeExtractor m_T2mi;
};

/// Plays the file from its start, to its end or until the program map is known.
void PlayFile(Options_t const& options, Receiver& receiver, bool untilMap)
{
    constexpr size_t FILE_BUFFER_SIZE = 128 << 10;
    TsFile file(options.source, TsFile::Mode_e::Read, FILE_BUFFER_SIZE);
    if (!file.IsValid())
        throw std::runtime_error("cannot read a transport stream from " + options.source);

    // Nothing downstream keeps a packet, so its bytes need no reference count.
    std::array<unsigned char, TsPacket::SIZE> bytes;
    TsPacket packet(ByteSlice(bytes.data(), bytes.size()));
    while (!(untilMap && receiver.HasMap()) && !IsInterrupted() && !options.IsTimeUp() && file.Read(packet))
        receiver.PutPacket(packet);
}

void FindProgramMap(Options_t const& options, Receiver& receiver)
{
    // A short file may have its only PMT before its only PAT.
    for (int pass = 0; pass < 2 && !receiver.HasMap(); ++pass) {
        PlayFile(options, receiver, true);
        receiver.Rewind();
    }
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
    input.Subscribe({&receiver, &Receiver::PutPacket});
    input.Start();
    if (endpoint.address.IsMulticast())
        input.SendIgmpJoin();
    WaitUntil([&] { return options.IsTimeUp(); });
}

void Receive(CommandLine& commandLine)
{
    Options_t const options = ReadOptions(commandLine);
    std::optional<Endpoint_t> const endpoint = ParseEndpoint(options.source);
    Receiver receiver(options);
    if (!endpoint)
        FindProgramMap(options, receiver);

    Report report(receiver.GetContainer());
    receiver.RunSchedule();
    if (endpoint)
        Listen(options, *endpoint, receiver);
    else
        PlayFile(options, receiver, false);
    receiver.RunSchedule();
    report.Print();
}

} // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv, &Receive);
}
