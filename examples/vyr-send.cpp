// Plays a transport-stream file onto the network, evenly paced.
//
//     file -> socket output, which holds the reader back

#include "common/Host.h"

#include <qen/FileDescriptor.h>
#include <vyr/tsio/output/TsOutputIpSocket.h>
#include <vyr/tsproc/file/TsFile.h>
#include <vyr/tsproc/timing/PacketTiming.h>

#include <random>
#include <system_error>

#include <netinet/in.h>

using namespace Vyr;
using namespace Example;

namespace {

constexpr size_t PACKETS_PER_DATAGRAM = 7;
/// The end waits for what the output has queued, which at a low bitrate could be many seconds' worth.
constexpr uint64_t READ_AHEAD_US = 500'000;

/// The output does not tell when it cannot send, so the system is asked beforehand. Nothing is sent for this.
void CheckRoute(Endpoint_t const& endpoint, std::string const& destination)
{
    sockaddr_in const address{
        .sin_family = AF_INET, .sin_port = htons(endpoint.port), .sin_addr = {htonl(endpoint.address.GetIpInt())}};
    Qen::CFileDescriptor const probe(socket(AF_INET, SOCK_DGRAM, 0));
    if (!probe.IsValid() || connect(probe.Get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot send to " + destination);
}

TsOutputIp::IpConfig_t MakeConfig(std::string const& destination)
{
    std::optional<Endpoint_t> const endpoint = ParseEndpoint(destination);
    if (!endpoint)
        throw std::runtime_error(destination + " is neither udp://address:port nor rtp://address:port");
    CheckRoute(*endpoint, destination);
    TsOutputIp::IpConfig_t config;
    config.m_DstIpV4 = endpoint->address;
    config.m_DstPort = endpoint->port;
    config.m_EncapMode = endpoint->isRtp ? ENCAP_MODE_RTP : 0;
    config.m_Ssrc = std::random_device()();
    return config;
}

void Play(TsFile& file, TsOutput& output, uint64_t bitrate)
{
    uint64_t const start = Qen::Time::GetTicks1M();
    size_t count = 0;
    for (TsPacket packet; file.Read(packet); ++count) {
        if (count % PACKETS_PER_DATAGRAM == 0) {
            uint64_t const due = start + BytesToMicroseconds(count * TsPacket::SIZE, bitrate);
            WaitUntil([due] { return Qen::Time::GetTicks1M() + READ_AHEAD_US >= due; });
            if (IsInterrupted())
                return;
        }
        output.SendPacket(packet);
    }

    // Only a full datagram is sent.
    TsPacket null(ByteSlice::Filled(TsPacket::SIZE, TsPacket::STUFFING_BYTE));
    null.InitHeader(TsPacket::NULL_PID, false);
    for (; count % PACKETS_PER_DATAGRAM != 0; ++count)
        output.SendPacket(null);
}

void Send(CommandLine& commandLine)
{
    uint64_t bitrate = 0;
    commandLine.AddOption("--bitrate", "N", "in bit/s, in place of the file's own", [&](std::string const& value) {
        bitrate = ParseNumber(value, 1, 10'000'000'000, "--bitrate");
    });
    auto const operands = commandLine.Parse({"FILE", "DESTINATION"}, "Sends a transport-stream file to "
                                                                     "udp://address:port or rtp://address:port.");
    TsOutputIp::IpConfig_t const config = MakeConfig(operands[1]);

    TsFile file(operands[0], TsFile::Mode_e::Read, Qen::CBufferedFile::DEFAULT_BUFFER_SIZE);
    if (!file.IsValid())
        throw std::runtime_error("cannot read a transport stream from " + operands[0]);
    if (bitrate == 0)
        bitrate = file.GetBitrate();
    if (bitrate == 0)
        throw std::runtime_error("the PCRs of " + operands[0] + " tell no bitrate; give one with --bitrate");

    TsOutputIpSocket output; // its end waits for the last datagram to leave
    output.ConfigureIp(config);
    output.SetTpPerPacket(PACKETS_PER_DATAGRAM);
    output.SetBitrate(bitrate);
    Play(file, output, bitrate);
}

} // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv, &Send);
}
