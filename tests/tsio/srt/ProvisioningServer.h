#pragma once

#include "support/Collector.h"

#include <qen/FileDescriptor.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <sys/socket.h>

namespace Vyr::Test {

/// An HTTP server on 127.0.0.1 that keeps the requests, and gives each the answer that is set at the time.
class ProvisioningServer {
public:
    struct Request {
        std::string peer;
        std::string head;
        std::string body;
    };

    ProvisioningServer()
    {
        sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
        auto* const generic = reinterpret_cast<sockaddr*>(&address);
        socklen_t size = sizeof address;
        if (bind(m_Socket.Get(), generic, size) || listen(m_Socket.Get(), 4) ||
            getsockname(m_Socket.Get(), generic, &size))
            throw std::runtime_error("cannot listen");
        m_Url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/provision";
        setenv("no_proxy", "127.0.0.1", 1);
        m_Thread = std::jthread([this] {
            while (ServeOne()) {
            }
        });
    }

    ~ProvisioningServer() { shutdown(m_Socket.Get(), SHUT_RDWR); }

    std::string const& Url() const { return m_Url; }

    /// `status` may go on with header lines.
    void Answer(std::string const& body, std::string const& status = "200 OK")
    {
        std::lock_guard const lock(m_Mutex);
        m_Answer = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    /// No answer leaves while the result lives.
    [[nodiscard]] std::unique_lock<std::mutex> HoldAnswers() { return std::unique_lock(m_Mutex); }

    Collector<Request> requests;

private:
    static std::string Read(int socket, size_t size)
    {
        std::string text(size, '\0');
        text.resize(std::max<ssize_t>(recv(socket, text.data(), size, MSG_WAITALL), 0));
        return text;
    }

    bool ServeOne()
    {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        Qen::CFileDescriptor const client(
            accept4(m_Socket.Get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
        if (!client.IsValid())
            return false;

        Request request{.peer = inet_ntoa(peer.sin_addr)};
        while (!request.head.ends_with("\r\n\r\n")) {
            auto const next = Read(client.Get(), 1);
            if (next.empty())
                return true;
            request.head += next;
        }
        std::string_view const length = "Content-Length: ";
        if (size_t const at = request.head.find(length); at != std::string::npos)
            request.body = Read(client.Get(), std::stoul(request.head.substr(at + length.size())));
        requests.Put(request);

        std::lock_guard const lock(m_Mutex);
        send(client.Get(), m_Answer.data(), m_Answer.size(), MSG_NOSIGNAL);
        return true;
    }

    Qen::CFileDescriptor m_Socket{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::string m_Url;
    std::mutex m_Mutex;
    std::string m_Answer;
    std::jthread m_Thread;
};

} // namespace Vyr::Test
