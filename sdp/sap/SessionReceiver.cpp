#include <vyr/sdp/sap/SessionReceiver.h>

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
        Deliver(m_HostSocket.Read(m_Buffer, WAIT_MS));
        return true;
    }

    auto const result = m_MultiSocket.Wait(m_Readable, WAIT_MS);
    for (int const connection : m_Readable)
        Deliver(m_MultiSocket.Read(connection, m_Buffer));
    return result == Qen::WaitResult_e::Ready || result == Qen::WaitResult_e::TimedOut;
}

// A subscriber may keep the packet for as long as the session lasts, so it gets a buffer of its own size.
void SessionReceiver::Deliver(size_t size)
{
    if (size != 0)
        Publish(Sap(m_Buffer.Sub(0, size).Clone()));
}

} // namespace Vyr
