// Tells what a recorded ATSC 3.0 broadcast carries.
//
//     capture file -> port -> processor -> container -> report

#include "common/Host.h"
#include "common/Report.h"

#include <vyr/atsc3/receiver/Atsc3Container.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/net/frame/NetFile.h>
#include <vyr/net/frame/NetInput.h>

using namespace Vyr;
using namespace Example;

namespace {

/// A port that plays a capture file, all of it, in Start.
class CapturePort final : public Atsc3RxPort {
public:
    // Without a plug-in product or an opened file this throws, so Start can rely on both.
    explicit CapturePort(std::string const& path) : m_File(CreatePluginProduct<NetFile>("pcap"))
    {
        if (!m_File || !m_File->Open(path, false, 0))
            throw std::runtime_error("cannot read a capture from " + path);
    }

    void Start() override
    {
        ByteSlice const buffer(MAX_ETH_FRAME_SIZE);
        // Each further read is given the whole buffer again. Frames of other types, such as ARP,
        // are passed over.
        for (EthFrame frame(buffer, 0); !IsInterrupted() && m_File->ReadFrame(frame); frame.SetData(buffer))
            if (frame.GetLengthType() == EthFrame::TYPE_IPV4)
                m_Listeners(IpPacket(frame.GetPayload()));
    }

    // Playing ends before Start returns, so there is nothing left to stop.
    void Stop() override {}

    // False tells that this port offers IP packets only.
    bool SubscribeAtsc3Packet(Atsc3PacketListener const&) override { return false; }
    void UnsubscribeAtsc3Packet(Atsc3PacketListener const&) override {}

    bool SubscribeIpPacket(IpPacketListener const& listener) override
    {
        m_Listeners.Subscribe(listener);
        return true;
    }

    bool UnsubscribeIpPacket(IpPacketListener const& listener) override { return m_Listeners.Unsubscribe(listener); }

private:
    std::unique_ptr<NetFile> m_File;
    Qen::CDelegate<void(IpPacket const&)> m_Listeners;
};

void Receive(CommandLine& commandLine)
{
    auto const operands = commandLine.Parse({"FILE.pcap"}, "Lists the services and streams of the ATSC 3.0 broadcast "
                                                           "whose Ethernet frames are in FILE.pcap.");
    auto const port = std::make_shared<CapturePort>(operands[0]);
    auto const processor = std::make_shared<Atsc3Processor>(port, true);
    Atsc3Container container(processor, true); // the file waits for the receiver
    // The last argument keeps the report from subscribing to the container's units or fragments;
    // the processor's units reach it through the listener below.
    Report report(container, {}, true);
    MediaContainer::AuListener const listener(&report, &Report::PutAu);

    // Must precede Start, which plays the whole file before it returns.
    processor->SubscribeAccessUnit(listener);
    port->Start();
    processor->Stop(); // returns when the last packet has been dealt with
    // Not before Stop, during which the last units can still come. After it, Print has the probes
    // to itself.
    processor->UnsubscribeAccessUnit(listener);
    report.Print();
}

} // namespace

int main(int argc, char** argv)
{
    return Run(argc, argv, &Receive);
}
