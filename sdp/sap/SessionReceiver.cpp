#include <vyr/sdp/sap/SessionReceiver.h>

#include <vector>

namespace Vyr {
namespace {

// RFC 2974, 3: the global scope
constexpr std::string_view SAP_MULTICAST_ADDRESS = "224.2.127.254";
constexpr uint16_t SAP_PORT = 9875;

constexpr uint32_t WAIT_MS = 3000;

} // namespace

SessionReceiver::SessionReceiver(Qen::CDatagramReceive& hostSocket)
    : m_HostSocket(hostSocket), m_Thread({this, &SessionReceiver::ReadPacket}, "VYR-SessionRx")
{}

SessionReceiver::~SessionReceiver()
{
    m_Thread.Cancel();
}

void SessionReceiver::UseMultiSocket(bool use)
{
    m_UseMultiSocket = use;
}

void SessionReceiver::AddConnection(Qen::CIpAddress const& localAddress)
{
    m_MultiSocket.RemoveConnection(m_Connection);
    m_Connection = m_MultiSocket.AddConnection(Qen::CIpAddress(SAP_MULTICAST_ADDRESS), localAddress, SAP_PORT, false);
}

void SessionReceiver::Start()
{
    m_Thread.Run();
}

void SessionReceiver::Stop()
{
    m_Thread.Pause();
}

bool SessionReceiver::ReadPacket()
{
    if (!m_UseMultiSocket) {
        ByteSlice const buffer(Qen::MAX_DATAGRAM_SIZE);
        Deliver(buffer.Sub(0, m_HostSocket.Read(buffer, WAIT_MS)));
        return true;
    }

    std::vector<int> readable;
    auto const result = m_MultiSocket.Wait(readable, WAIT_MS);
    for (int const connection : readable) {
        ByteSlice const buffer(Qen::MAX_DATAGRAM_SIZE);
        Deliver(buffer.Sub(0, m_MultiSocket.Read(connection, buffer)));
    }
    return result == Qen::WaitResult_e::Ready || result == Qen::WaitResult_e::TimedOut;
}

void SessionReceiver::Deliver(ByteSlice const& datagram)
{
    if (!datagram.empty())
        Publish(Sap(datagram));
}

} // namespace Vyr
