// Plays a transport-stream file onto the network, evenly paced.
//
//     file -> socket output, which holds the reader back

#include "common/Host.h"

#include <vyr/tsio/output/TsOutputIpSocket.h>
#include <vyr/tsproc/file/TsFile.h>

#include <random>

using namespace Vyr;
using namespace Example;

namespace {

constexpr size_t PACKETS_PER_DATAGRAM = 7;

TsOutputIp::IpConfig_t MakeConfig(std::string const& destination)
{
    std::optional<Endpoint_t> const endpoint = ParseEndpoint(destination);
    if (!endpoint)
        throw std::runtime_error(destination + " is neither udp://address:port nor rtp://address:port");
    TsOutputIp::IpConfig_t config;
    config.m_DstIpV4 = endpoint->address;
    config.m_DstPort = endpoint->port;
    config.m_EncapMode = endpoint->isRtp ? ENCAP_MODE_RTP : 0;
    config.m_Ssrc = std::random_device()();
    return config;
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

    size_t count = 0;
    for (TsPacket packet; !IsInterrupted() && file.Read(packet); ++count)
        output.SendPacket(packet);

    // Only a full datagram is sent.
    TsPacket null(ByteSlice::Filled(TsPacket::SIZE, TsPacket::STUFFING_BYTE));
    null.InitHeader(TsPacket::NULL_PID, false);
    for (; count % PACKETS_PER_DATAGRAM != 0; ++count)
        output.SendPacket(null);
}

} // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv, &Send);
}
