/*
 * Receives a transport stream over one SRT connection that it calls out for, and hands the packets
 * to subscribers. Start opens the socket and runs the thread; Receive then waits briefly, drains
 * the messages that are due, cuts them into packets through the byte stream and calls the
 * listeners on that same thread. GetStatus may be called meanwhile and shares the status, the link
 * and the socket with the thread under one mutex. The module brackets the use of libsrt and makes
 * inputs only if the library started.
 */
#include <vyr/adapters/srt/LibSrtModule.h>

#include "SrtSocket.h"
#include "TsByteStream.h"

#include <qen/Delegate.h>
#include <qen/Thread.h>
#include <vyr/ts/packet/ArrivalTsPacket.h>

#include <mutex>

namespace Vyr {
namespace {

constexpr uint32_t STOP_CHECK_MS = 20;
constexpr uint64_t SILENCE_LIMIT = 1'000'000; ///< Microseconds.

class LibSrtInput final : public SrtInput {
public:
    ~LibSrtInput() override { Stop(); }

    void Subscribe(Listener const& listener) override { m_Listeners.Subscribe(listener); }
    void Unsubscribe(Listener const& listener) override { m_Listeners.Unsubscribe(listener); }

    // Takes effect at the next Start: a running connection does not read m_Config again.
    void Configure(SrtInputConfig_t const& config) override
    {
        std::lock_guard const lock(m_Mutex);
        m_Config = config;
    }

    void Start() override
    {
        std::lock_guard const lock(m_Mutex);
        // A connection that ended by itself keeps its socket, so it takes a Stop before Start can
        // call again.
        if (m_Socket)
            return;
        m_Status = {};
        m_Link = {};
        if (m_Config.links.size() != 1 || m_Config.links.begin()->second.ipVersion != 0) {
            m_Status.lastError = "Exactly one IPv4 link is supported";
            return;
        }

        auto const& [number, link] = *m_Config.links.begin();
        m_LinkNumber = number;
        m_Link.remoteAddress = link.remoteAddress;
        m_Link.remotePort = link.remotePort;
        if (!m_Socket.emplace().Connect(m_Config, link)) {
            // Read before the reset, because closing the socket calls libsrt again and may replace
            // the last error.
            m_Status.lastError = srt_getlasterror_str();
            m_Socket.reset();
            return;
        }
        m_Link.localPort = m_Socket->GetLocalPort();
        m_Stream.Reset();
        m_LastMessage.reset();
        m_Status.state = SrtConnectionState_e::Connecting;
        m_Thread.Run();
    }

    void Stop() override
    {
        // Cancelled before the lock is taken: the thread's body locks the same mutex and could not
        // finish while Stop held it.
        m_Thread.Cancel();
        std::lock_guard const lock(m_Mutex);
        m_Socket.reset();
        m_Status.state = SrtConnectionState_e::Disconnected;
    }

    bool GetStatus(SrtInputStatus_t& status) override
    {
        std::lock_guard const lock(m_Mutex);
        // The request comes in the same structure that the answer overwrites, so both clear flags
        // are read before the assignment below.
        auto const asked = status.links.find(m_LinkNumber);
        bool const clear = status.clear || (asked != status.links.end() && asked->second.clear);

        NoteHandshake();
        bool const connected = m_Status.state == SrtConnectionState_e::Connected;
        if (connected)
            m_Socket->ReadStatistics(m_Status, clear);
        m_Status.receiving =
            connected && m_Link.lastReceivedAt != 0 && Qen::Time::GetTicks1M() - m_Link.lastReceivedAt < SILENCE_LIMIT;
        status = m_Status;
        status.links[m_LinkNumber] = DescribeLink();

        // The caller already has its copy, so it gets the totals up to now and counting restarts
        // from zero.
        if (clear) {
            m_Status.traffic = {};
            m_Status.losses = {};
            m_Status.delivery = {};
        }
        return true;
    }

private:
    /// The thread's body; false when the connection is over.
    bool Receive()
    {
        // The result is acted on only after the drain, so that messages which arrived before the
        // connection ended can still be delivered.
        bool const alive = m_Socket->Wait(STOP_CHECK_MS);
        if (HasConnected())
            while (!Qen::CThread::IsCancelled() && ReceiveMessage()) {
            }
        if (!alive)
            NoteEnd();
        return alive;
    }

    /// The payload is a byte stream: senders cut it into messages of any size, not only of whole packets.
    bool ReceiveMessage()
    {
        auto const message = m_Socket->Receive(m_Stream.Prepare(SrtSocket::MAX_MESSAGE_SIZE));
        if (!message)
            return false;
        // Without a last message, as after Start, nothing follows and the stream looks for
        // alignment afresh. Otherwise a gap shows in the numbers: 7 after 5 means that message 6
        // was lost.
        bool const follows = m_LastMessage && message->number == SrtSocket::NextNumber(*m_LastMessage);
        m_LastMessage = message->number;

        // One packet object serves the whole message, so all its packets bear one arrival time; a
        // message of 1316 bytes in step with the packets yields 7 of 188.
        ArrivalTsPacket packet(ByteSlice(), Qen::Time::GetTicks27M());
        uint64_t const discarded = m_Stream.GetDiscardedBytes();
        size_t packetCount = 0;
        m_Stream.Put(message->size, follows, [&](ByteSlice const& buffer, size_t offset) {
            packet.GetData().AssignSub(buffer, offset, TsPacket::SIZE);
            m_Listeners(packet);
            ++packetCount;
        });
        NoteMessage(packetCount, m_Stream.GetDiscardedBytes() - discarded, packet.GetArrivalTimestamp());
        return true;
    }

    bool HasConnected()
    {
        std::lock_guard const lock(m_Mutex);
        NoteHandshake();
        return m_Status.state == SrtConnectionState_e::Connected;
    }

    /// With the mutex held.
    void NoteHandshake()
    {
        if (m_Status.state == SrtConnectionState_e::Connecting && m_Socket->IsConnected()) {
            m_Status.state = SrtConnectionState_e::Connected;
            m_Link.connectedAt = Qen::Time::GetTicks1M();
        }
    }

    void NoteMessage(size_t packetCount, uint64_t discardedBytes, uint64_t arrival)
    {
        std::lock_guard const lock(m_Mutex);
        m_Link.lastReceivedAt = arrival;
        m_Status.delivery.tsPackets += packetCount;
        m_Status.delivery.discardedBytes += discardedBytes;
    }

    void NoteEnd()
    {
        std::lock_guard const lock(m_Mutex);
        // Decided before the state is overwritten below: an end while still Connecting counts as a
        // rejection, one after Connected as a loss.
        m_Status.rejected = m_Status.state == SrtConnectionState_e::Connecting;
        if (m_Status.rejected) {
            int const reason = m_Socket->GetRejectReason();
            m_Status.rejectReason = reason;
            m_Status.lastError = srt_rejectreason_str(reason);
        } else {
            m_Status.lastError = "Connection lost";
        }
        m_Status.state = SrtConnectionState_e::Disconnected;
    }

    /// The only link is the connection.
    SrtLinkStatus_t DescribeLink() const
    {
        SrtLinkStatus_t link = m_Link;
        link.state = m_Status.state;
        link.traffic = m_Status.traffic;
        link.roundTripTime = m_Status.roundTripTime;
        link.losses = m_Status.losses;
        link.active = m_Status.state == SrtConnectionState_e::Connected;
        link.lastError = m_Status.lastError;
        link.buffer = m_Status.buffer;
        return link;
    }

    Qen::CDelegate<void(TsPacket const&)> m_Listeners;
    TsByteStream m_Stream;                ///< The thread's, and Start's while it does not run.
    std::optional<int32_t> m_LastMessage; ///< Likewise.

    std::mutex m_Mutex; ///< Guards the group below; not held while subscribers run.
    SrtInputConfig_t m_Config;
    std::optional<SrtSocket> m_Socket; ///< Changes only while the thread does not run.
    SrtInputStatus_t m_Status;
    SrtLinkStatus_t m_Link;
    uint64_t m_LinkNumber = 1;

    Qen::CThread m_Thread{{this, &LibSrtInput::Receive}, "VYR-SrtRx"};
};

} // namespace

LibSrtModule::LibSrtModule() : m_Started(srt_startup() != SRT_ERROR) {}

LibSrtModule::~LibSrtModule()
{
    // Pairs only with a successful startup. Inputs hold no reference to the module, so it must
    // outlive them.
    if (m_Started)
        srt_cleanup();
}

std::unique_ptr<SrtInput> LibSrtModule::CreateInput()
{
    return m_Started ? std::make_unique<LibSrtInput>() : nullptr;
}

} // namespace Vyr
