#pragma once

#include "net/socket/DatagramReader.h"
#include <qen/FileDescriptor.h>
#include <qen/Thread.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace Vyr {

/// The thread "VYR-IpSoc", which reads the sockets of all running receivers. It lives as long as the process.
///
/// It alone touches the set of sockets, and only between two rounds of events, so no event outlives its socket.
class SocketThread {
public:
    /// Runs on this thread, and must not wait.
    using Handler = Qen::CFunctor<void(std::span<ReceivedDatagram_t>)>;

    static SocketThread& Instance();

    void Add(int socket, Handler const& handler) { Submit({socket, handler}); }
    /// On return the socket's handler is not running and will not be called again.
    void Remove(int socket) { Submit({socket, {}}); }

private:
    struct Request_t {
        int socket;
        Handler handler; ///< Empty to remove the socket.
        bool done = false;
    };

    struct Client_t {
        int socket;
        Handler handler;
        uint64_t lastArrival = 0;
    };

    SocketThread();

    bool Open();
    void Submit(Request_t request);
    bool ReadIpPacket();
    void Serve(Client_t& client);
    void ApplyRequests();
    void Apply(Request_t const& request);

    Qen::CFileDescriptor m_EpollFd;
    std::array<Qen::CFileDescriptor, 2> m_PipeFd; ///< One byte for each request wakes the thread.
    std::map<int, Client_t> m_Clients;
    DatagramReader m_Reader;

    std::mutex m_Mutex;
    std::vector<Request_t*> m_Requests;
    std::condition_variable m_Done; ///< Waited for in destructors, so cancelling must not end the wait.

    Qen::CThread m_Thread;
};

} // namespace Vyr
