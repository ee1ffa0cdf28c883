#include "SrtSocket.h"

#include <algorithm>

#include <arpa/inet.h>

namespace Vyr {
namespace {

constexpr uint64_t MAX_LATENCY = UINT16_MAX; ///< The handshake has 16 bits for it.

sockaddr_in ToSocketAddress(Qen::CIpAddress address, uint16_t port)
{
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(address.GetIpInt())}};
}

/// What a receiving socket is given for the payload size it sends with. It sends nothing, but libsrt's packet filter
/// rebuilds lost packets in buffers of this size, and overruns them when the sender's packets are larger; so a receiver
/// takes the largest that live mode allows.
uint64_t ReceivingPayloadSize(uint64_t configured)
{
    return std::max<uint64_t>(configured, SrtSocket::MAX_MESSAGE_SIZE);
}

} // namespace

SrtSocket::SrtSocket() : m_Socket(srt_create_socket()), m_Poll(srt_epoll_create()) {}

SrtSocket::~SrtSocket()
{
    srt_close(m_Socket);
    srt_epoll_release(m_Poll);
}

template <typename Value>
bool SrtSocket::Set(SRT_SOCKOPT option, Value value)
{
    return srt_setsockflag(m_Socket, option, &value, sizeof value) != SRT_ERROR;
}

bool SrtSocket::SetUnlessZero(SRT_SOCKOPT option, uint64_t value)
{
    return value == 0 || Set(option, static_cast<int32_t>(std::min<uint64_t>(value, INT32_MAX)));
}

bool SrtSocket::SetUnlessEmpty(SRT_SOCKOPT option, std::string const& text)
{
    return text.empty() || srt_setsockflag(m_Socket, option, text.data(), static_cast<int>(text.size())) != SRT_ERROR;
}

int32_t SrtSocket::Get(SRT_SOCKOPT option) const
{
    int32_t value = 0;
    int size = sizeof value;
    srt_getsockflag(m_Socket, option, &value, &size);
    return value;
}

bool SrtSocket::Connect(SrtInputConfig_t const& config, SrtLinkConfig_t const& link)
{
    bool const optionsSet =
        Set(SRTO_RCVSYN, false) && Set(SRTO_RCVLATENCY, static_cast<int32_t>(std::min(config.latency, MAX_LATENCY))) &&
        SetUnlessZero(SRTO_CONNTIMEO, config.connectTimeout) &&
        SetUnlessZero(SRTO_PAYLOADSIZE, ReceivingPayloadSize(config.payloadSize)) &&
        SetUnlessZero(SRTO_RCVBUF, config.receiveBufferSize) && SetUnlessZero(SRTO_PBKEYLEN, config.keyLength) &&
        SetUnlessEmpty(SRTO_PASSPHRASE, config.passphrase) && SetUnlessEmpty(SRTO_STREAMID, config.streamId) &&
        SetUnlessEmpty(SRTO_BINDTODEVICE, link.nicName);

    int const events = SRT_EPOLL_IN | SRT_EPOLL_ERR;
    sockaddr_in const local = ToSocketAddress(link.localAddress, link.localPort);
    sockaddr_in const remote = ToSocketAddress(link.remoteAddress, link.remotePort);
    return optionsSet && srt_epoll_add_usock(m_Poll, m_Socket, &events) != SRT_ERROR &&
           srt_bind(m_Socket, reinterpret_cast<sockaddr const*>(&local), sizeof local) != SRT_ERROR &&
           srt_connect(m_Socket, reinterpret_cast<sockaddr const*>(&remote), sizeof remote) != SRT_ERROR;
}

bool SrtSocket::Wait(uint32_t timeoutMs) const
{
    SRT_EPOLL_EVENT event{};
    return srt_epoll_uwait(m_Poll, &event, 1, timeoutMs) != SRT_ERROR && !(event.events & SRT_EPOLL_ERR);
}

std::optional<SrtSocket::Message_t> SrtSocket::Receive(std::span<uint8_t> buffer) const
{
    SRT_MSGCTRL control = srt_msgctrl_default;
    int const size =
        srt_recvmsg2(m_Socket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), &control);
    return size > 0 ? std::optional<Message_t>({size_t(size), control.pktseq}) : std::nullopt;
}

int32_t SrtSocket::NextNumber(int32_t number)
{
    // Live mode sends each message as one packet, and numbers the packets in 31 bits. The message numbers would not
    // do: a packet filter rebuilds a lost packet without its message's number.
    constexpr int32_t LAST = INT32_MAX;
    return number == LAST ? 0 : number + 1;
}

void SrtSocket::ReadStatistics(SrtInputStatus_t& status, bool clear) const
{
    SRT_TRACEBSTATS measured{};
    if (srt_bstats(m_Socket, &measured, clear) == SRT_ERROR)
        return;
    status.traffic.packets = measured.pktRecv;
    status.traffic.bytes = measured.byteRecv;
    status.roundTripTime = measured.msRTT;
    status.losses.lost = measured.pktRcvLoss;
    status.losses.retransmitted = measured.pktRcvRetrans;
    status.losses.dropped = measured.pktRcvDrop;
    status.losses.undecrypted = measured.pktRcvUndecrypt;
    status.buffer.latency = measured.msRcvTsbPdDelay;
    status.buffer.level = measured.msRcvBuf;
    status.encrypted = Get(SRTO_RCVKMSTATE) == SRT_KM_S_SECURED;
    status.keyLength = status.encrypted ? Get(SRTO_PBKEYLEN) : 0;
}

uint16_t SrtSocket::GetLocalPort() const
{
    sockaddr_in local{};
    int size = sizeof local;
    srt_getsockname(m_Socket, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

} // namespace Vyr
