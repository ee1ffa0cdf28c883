#include <vyr/media/sdi/SdiOutputIpTransmit.h>

#include <qen/Log.h>

#include <algorithm>
#include <array>

namespace Vyr {

SdiOutputIpTransmit::SdiOutputIpTransmit(Qen::CIpAddress const& address, uint16_t port)
    : m_Socket(address, port), m_Thread({this, &SdiOutputIpTransmit::TransmitIpPacket}, "VYR-SdiOutIpTx")
{}

SdiOutputIpTransmit::~SdiOutputIpTransmit() = default;

void SdiOutputIpTransmit::Start()
{
    m_Thread.Run();
}

// A paused thread would stay in its wait, and send the next datagrams that come.
void SdiOutputIpTransmit::Stop()
{
    m_Thread.Cancel();
}

bool SdiOutputIpTransmit::Send(ByteSlice const& datagram)
{
    if (datagram.size() > MAX_DATAGRAM_SIZE) {
        Qen::MyPrintf("%s(): Max datagram size exceeded!\n", __func__);
        return false;
    }
    return m_Queue.Put(datagram);
}

// Waits for one datagram, and sends it with all that wait behind it in one system call.
bool SdiOutputIpTransmit::TransmitIpPacket()
{
    std::array<ByteSlice, QUEUE_SIZE> datagrams;
    std::array<ByteView, QUEUE_SIZE> views;
    size_t const count = m_Queue.GetBatch(datagrams);
    std::copy_n(datagrams.begin(), count, views.begin());
    for (size_t failed = count - m_Socket.WriteBatch({views.data(), count}); failed > 0; --failed)
        Qen::MyPrintf("%s(): Write Failed!\n", __func__);
    return true;
}

} // namespace Vyr
