#pragma once

#include "support/Wait.h"

#include <csignal>
#include <optional>
#include <string>

namespace Vyr::Test {

struct CommandResult {
    int status = 0; ///< the exit status, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

/// Makes one word of a shell command out of any text.
std::string Quote(std::string const& word);

/// Runs a shell command to its end, with empty input.
CommandResult RunCommand(std::string const& command);
/// What the command wrote to standard output. Throws, with its error output, unless it succeeded.
std::string CommandOutput(std::string const& command);

/// A shell command that runs in the background. It is killed when the object, or the thread that made it, dies.
class ChildProcess {
public:
    explicit ChildProcess(std::string const& command);
    ~ChildProcess();
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    bool IsRunning();
    /// What it has written so far.
    std::string Out() const;
    std::string Err() const;
    /// Waits until the text shows on either output.
    [[nodiscard]] bool WaitForOutput(std::string const& text) const;

    /// Waits for its end, and kills it when the limit has passed.
    CommandResult Wait(std::chrono::milliseconds limit = PATIENCE);
    /// Sends the signal, by default that of Ctrl-C, and waits.
    CommandResult Stop(int signal = SIGINT);

private:
    bool Reap(int options);
    void Kill();

    int m_Out;
    int m_Err;
    pid_t m_Pid = 0;
    std::optional<int> m_Status;
};

} // namespace Vyr::Test
