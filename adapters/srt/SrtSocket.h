#pragma once

#include <qen/Uncopyable.h>
#include <vyr/tsio/srt/SrtModule.h>

#include <srt/srt.h>

#include <optional>
#include <span>

namespace Vyr {

/// A non-blocking libsrt socket that calls a listener and receives from it. One thread may receive while another
/// reads the status.
class SrtSocket : Qen::CUncopyable {
public:
    static constexpr size_t MAX_MESSAGE_SIZE = SRT_LIVE_MAX_PLSIZE;

    SrtSocket();
    ~SrtSocket();

    /// Begins the handshake. On failure, srt_getlasterror says why.
    bool Connect(SrtInputConfig_t const& config, SrtLinkConfig_t const& link);
    bool IsConnected() const { return srt_getsockstate(m_Socket) == SRTS_CONNECTED; }
    /// Until a message may be there or the time is over. False when the connection has failed or ended.
    bool Wait(uint32_t timeoutMs) const;
    struct Message_t {
        size_t size;
        int32_t number; ///< Of its packet: one up from the last message's unless messages were lost between them.
    };

    /// Nothing when no message is due.
    std::optional<Message_t> Receive(std::span<uint8_t> buffer) const;
    /// The number of the message after that one.
    static int32_t NextNumber(int32_t number);

    /// Fills in what libsrt measures.
    void ReadStatistics(SrtInputStatus_t& status, bool clear) const;
    uint16_t GetLocalPort() const;
    /// SRT_REJ_UNKNOWN unless the call failed.
    int GetRejectReason() const { return srt_getrejectreason(m_Socket); }

private:
    template <typename Value>
    bool Set(SRT_SOCKOPT option, Value value);
    bool SetUnlessZero(SRT_SOCKOPT option, uint64_t value);
    bool SetUnlessEmpty(SRT_SOCKOPT option, std::string const& text);
    int32_t Get(SRT_SOCKOPT option) const;

    SRTSOCKET const m_Socket;
    int const m_Poll;
};

} // namespace Vyr
