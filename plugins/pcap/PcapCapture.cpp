/*
 * Captures Ethernet frames from one interface through libpcap and passes them to SendFrame. Start
 * opens the capture and runs a thread that repeats CaptureFrame; a failure closes the handle, and
 * the thread then tries Open again at intervals. No lock guards the handle, so Stop cancels the
 * thread before it closes anything.
 */
#include "PcapCapture.h"

#include <qen/Log.h>

#include <net/if.h>
#include <netinet/in.h>

namespace Vyr {
namespace {

constexpr int RING_BYTES = 8 << 20;
constexpr uint32_t RETRY_MS = 1000;

} // namespace

void PcapCapture::Configure(std::string const& interfaceName, Qen::CIpAddress const& address, unsigned int port)
{
    // Stop clears the flag, so it is read first; otherwise a running capture would not resume with
    // the new settings.
    bool const wasStarted = m_IsStarted;
    Stop();
    m_InterfaceName = interfaceName;
    m_Address = address;
    m_Port = port;
    if (wasStarted)
        Start();
}

void PcapCapture::Start()
{
    // The flag is set even without an interface name, so a later Configure that supplies one
    // starts the capture.
    if (std::exchange(m_IsStarted, true) || m_InterfaceName.empty())
        return;
    m_FailureReported = false;
    Open();
    m_Thread.Run();
}

void PcapCapture::Stop()
{
    m_Thread.Cancel();
    m_IsStarted = false;
    Close();
}

void PcapCapture::Open()
{
    char error[PCAP_ERRBUF_SIZE];
    m_Handle.reset(pcap_create(m_InterfaceName.c_str(), error));
    pcap_t* const handle = m_Handle.get();
    if (handle == nullptr)
        return Fail(error);

    // libpcap accepts these options only between pcap_create and pcap_activate.
    pcap_set_snaplen(handle, MAX_ETH_FRAME_SIZE);
    if (IsEveryGroup())
        pcap_set_promisc(handle, 1); // groups that nobody here has joined
    pcap_set_buffer_size(handle, RING_BYTES);
    pcap_set_immediate_mode(handle, 1);
    // Positive values are warnings, with which the capture still works.
    if (int const status = pcap_activate(handle); status < 0)
        return Fail(pcap_statustostr(status));
    if (pcap_datalink(handle) != DLT_EN10MB)
        return Fail("Not an Ethernet interface");
    if (!SetFilter())
        return Fail(pcap_geterr(handle));
    // Reads must not block, because CaptureFrame does its waiting in WaitReadable, with a
    // time-out.
    if (pcap_setnonblock(handle, 1, error) != 0)
        return Fail(error);

    // After a success, the next outage is logged again, once.
    m_FailureReported = false;
    if (m_Address.IsMulticast())
        JoinGroup();
}

bool PcapCapture::IsEveryGroup() const
{
    return m_Address.GetIpInt() == 0 && m_Port == 0;
}

bool PcapCapture::SetFilter()
{
    std::string const expression =
        IsEveryGroup() ? std::string("ip multicast and udp")
                       : "ip dst host " + m_Address.GetIp() + " and udp dst port " + std::to_string(m_Port);
    bpf_program program{};
    if (pcap_compile(m_Handle.get(), &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0)
        return false;
    bool const isSet = pcap_setfilter(m_Handle.get(), &program) == 0;
    // The handle keeps its own copy of the filter, so the program is freed whether or not it was
    // accepted.
    pcap_freecode(&program);
    return isSet;
}

void PcapCapture::JoinGroup()
{
    // The socket is never bound: it holds the membership and receives nothing.
    m_Membership = Qen::CFileDescriptor(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ip_mreqn request{};
    request.imr_multiaddr.s_addr = htonl(m_Address.GetIpInt());
    request.imr_ifindex = static_cast<int>(if_nametoindex(m_InterfaceName.c_str()));
    // A failed join is only logged; the capture goes on with whatever reaches the interface.
    if (setsockopt(m_Membership.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
        Qen::MyPrintf("PcapCapture: Failed to join %s on %s", m_Address.GetIp().c_str(), m_InterfaceName.c_str());
}

void PcapCapture::Close()
{
    m_Membership.Close();
    m_Handle.reset();
}

void PcapCapture::Fail(char const* reason)
{
    // The reason may be text inside the handle, as from pcap_geterr, so it is printed before Close
    // frees it.
    if (!std::exchange(m_FailureReported, true))
        Qen::MyPrintf("PcapCapture: Cannot capture on %s: %s", m_InterfaceName.c_str(), reason);
    Close();
}

bool PcapCapture::CaptureFrame()
{
    if (!m_Handle) {
        if (Qen::CThread::Sleep(RETRY_MS))
            Open();
        return true;
    }

    pcap_pkthdr* header = nullptr;
    unsigned char const* bytes = nullptr;
    // Negative is an error and zero means no packet yet. A frame with caplen below len was cut off
    // and is dropped. The bytes are copied because libpcap may reuse them at the next read.
    int const count = pcap_next_ex(m_Handle.get(), &header, &bytes);
    if (count < 0)
        Fail(pcap_geterr(m_Handle.get()));
    else if (count == 0) // a vanished interface shows only to the next read, hence the time-out
        Qen::WaitReadable(pcap_get_selectable_fd(m_Handle.get()), RETRY_MS);
    else if (header->caplen == header->len)
        SendFrame(EthFrame(ByteSlice::CopyOf({bytes, header->caplen}), GetCaptureTime(*header)));
    return true;
}

} // namespace Vyr
