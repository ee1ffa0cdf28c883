#pragma once

#include <memory>
#include <string>

namespace Vyr {

/// The look-up of an SRT host, which its caller may stop waiting for. The resolver cannot be interrupted, so it runs on
/// a thread of its own, which ends by itself when the resolver answers or gives up. At most 16 of those threads live,
/// abandoned ones included; a look-up beyond them fails at once.
class HostLookup {
public:
    explicit HostLookup(std::string const& host);

    /// Until the resolver has answered, or Abandon is called. True with the dotted IPv4 address when it resolved.
    bool Wait(std::string& address);
    /// From any thread: Wait returns false at once, and what the resolver says is dropped.
    void Abandon();

private:
    struct State_t;
    std::shared_ptr<State_t> m_State;
};

} // namespace Vyr
