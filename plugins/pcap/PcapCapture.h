#pragma once

#include "Pcap.h"

#include <qen/FileDescriptor.h>
#include <qen/Thread.h>
#include <vyr/net/frame/NetInput.h>

namespace Vyr {

/// Needs CAP_NET_RAW. It joins a multicast address so that the network forwards it, and keeps trying while the
/// interface is missing or down.
class PcapCapture final : public NetInputIf {
public:
    void Configure(std::string const& interfaceName, Qen::CIpAddress const& address, unsigned int port) override;
    void Start() override;
    void Stop() override;

private:
    void Open();
    bool IsEveryGroup() const;
    bool SetFilter();
    void JoinGroup();
    void Close();
    void Fail(char const* reason);
    bool CaptureFrame();

    std::string m_InterfaceName;
    Qen::CIpAddress m_Address;
    unsigned int m_Port = 0;
    bool m_IsStarted = false;

    // The thread's own while it runs.
    PcapHandle m_Handle;
    Qen::CFileDescriptor m_Membership;
    bool m_FailureReported = false;

    Qen::CThread m_Thread{{this, &PcapCapture::CaptureFrame}, "VYR-PcapCapture"};
};

} // namespace Vyr
