#include "net/socket/SocketThread.h"

#include <qen/Log.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace Vyr {
namespace {

constexpr int MAX_EVENTS = 64;

bool Watch(Qen::CFileDescriptor const& epoll, int fd, void* data)
{
    epoll_event event{.events = EPOLLIN, .data = {.ptr = data}};
    return epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

} // namespace

SocketThread& SocketThread::Instance()
{
    static auto& instance = *new SocketThread; // receivers may be stopped while the process exits
    return instance;
}

SocketThread::SocketThread()
    : m_Thread({this, &SocketThread::ReadIpPacket}, "VYR-IpSoc", Qen::CThread::GetHighestPriority())
{
    if (Open())
        m_Thread.Run();
}

bool SocketThread::Open()
{
    m_EpollFd = Qen::CFileDescriptor(epoll_create1(EPOLL_CLOEXEC));
    if (!m_EpollFd.IsValid()) {
        Qen::MyPrintf("Failed to create epoll instance: %s", strerror(errno));
        return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
        m_PipeFd = {Qen::CFileDescriptor(ends[0]), Qen::CFileDescriptor(ends[1])};
        if (Watch(m_EpollFd, ends[0], nullptr))
            return true;
    }
    Qen::MyPrintf("Failed to create pipe: %s", strerror(errno));
    m_PipeFd = {};
    return false;
}

void SocketThread::Submit(Request_t request)
{
    std::unique_lock lock(m_Mutex);
    if (TEMP_FAILURE_RETRY(write(m_PipeFd[1].Get(), "", 1)) != 1) {
        Qen::MyPrintf("Error writing new receiver to pipe.");
        return;
    }
    m_Requests.push_back(&request);
    m_Done.wait(lock, [&] { return request.done; });
}

bool SocketThread::ReadIpPacket()
{
    std::array<epoll_event, MAX_EVENTS> events;
    int const count = epoll_wait(m_EpollFd.Get(), events.data(), MAX_EVENTS, -1);
    bool requested = false;
    for (int i = 0; i < count; ++i) {
        if (auto* const client = static_cast<Client_t*>(events[i].data.ptr))
            Serve(*client);
        else
            requested = true;
    }
    if (requested)
        ApplyRequests();
    return true;
}

void SocketThread::Serve(Client_t& client)
{
    auto const batch = m_Reader.Read(client.socket);
    for (ReceivedDatagram_t& datagram : batch) {
        // Converting the kernel's stamps must not make time run backwards.
        client.lastArrival = std::max(client.lastArrival, datagram.arrival);
        datagram.arrival = client.lastArrival;
    }
    if (!batch.empty())
        client.handler(batch);
}

void SocketThread::ApplyRequests()
{
    char wakeUp;
    if (TEMP_FAILURE_RETRY(read(m_PipeFd[0].Get(), &wakeUp, 1)) != 1)
        Qen::MyPrintf("Error reading new receiver from pipe.");

    std::lock_guard const lock(m_Mutex);
    for (Request_t* const request : m_Requests) {
        Apply(*request);
        request->done = true;
    }
    m_Requests.clear();
    m_Done.notify_all();
}

void SocketThread::Apply(Request_t const& request)
{
    if (request.handler) {
        Client_t& client = m_Clients[request.socket] = {request.socket, request.handler};
        if (!Watch(m_EpollFd, request.socket, &client))
            Qen::MyPrintf("Failed to add socket to epoll instance: %s", strerror(errno));
    } else {
        epoll_ctl(m_EpollFd.Get(), EPOLL_CTL_DEL, request.socket, nullptr);
        m_Clients.erase(request.socket);
    }
}

} // namespace Vyr
