/*
 * Runs bash commands as child processes whose two outputs go to files in memory, which can be read
 * at any time, also while the command runs. RunCommand and CommandOutput wrap a ChildProcess that
 * lives for one call. Its end is noticed by polling: IsRunning, Wait, Stop and Kill all go through
 * Reap, which collects the exit status once and keeps it.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace Vyr::Test {
namespace {

// A command that takes longer is killed, and then has status 137, which is 128 plus 9 for SIGKILL.
constexpr std::chrono::seconds LongestCommand(170);

int CreateOutput()
{
    // Unlike a pipe, a file does not fill up and block a child whose output nobody reads yet.
    int const file = memfd_create("output", MFD_CLOEXEC);
    fcntl(file, F_SETFL, O_APPEND);
    return file;
}

std::string ReadOutput(int file)
{
    struct stat status = {};
    fstat(file, &status);
    std::string text(status.st_size, '\0');
    // Reads at position 0 without moving the file offset, which the child shares. A failed read
    // gives an empty text.
    text.resize(std::max<ssize_t>(pread(file, text.data(), text.size(), 0), 0));
    return text;
}

} // namespace

std::string Quote(std::string const& word)
{
    std::string quoted = "'";
    // A single quote cannot be escaped within single quotes, so it closes them, adds an escaped
    // one and opens them again: it's becomes 'it'\''s'.
    for (char const character : word)
        quoted += character == '\'' ? "'\\''" : std::string(1, character);
    return quoted + "'";
}

CommandResult RunCommand(std::string const& command)
{
    return ChildProcess(command).Wait(LongestCommand);
}

std::string CommandOutput(std::string const& command)
{
    auto result = RunCommand(command);
    if (result.status != 0)
        throw std::runtime_error(command + "\nended with status " + std::to_string(result.status) + ":\n" + result.err);
    return std::move(result.out);
}

ChildProcess::ChildProcess(std::string const& command) : m_Out(CreateOutput()), m_Err(CreateOutput())
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, m_Out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, m_Err, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Must follow the two dup2 actions, whose source descriptors it closes in the child.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);

    // In a process group of its own, so that a signal reaches a whole pipeline.
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals that this process ignores would stay ignored in the child, and Stop with such a
    // signal would have no effect.
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    // With no group given, the child's own process ID becomes that of the group, which is why kill
    // takes -m_Pid.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    // bash replaces itself with a lone command, whose signals and exit status are then its own.
    char const* arguments[] = {"setpriv", "--pdeathsig", "KILL", "bash", "-c", command.c_str(), nullptr};
    int const error = posix_spawnp(&m_Pid, arguments[0], &files, &attributes, const_cast<char**>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0)
        throw std::runtime_error("cannot start " + command);
}

ChildProcess::~ChildProcess()
{
    Kill();
    close(m_Out);
    close(m_Err);
}

bool ChildProcess::IsRunning()
{
    return !Reap(WNOHANG);
}

std::string ChildProcess::Out() const
{
    return ReadOutput(m_Out);
}

std::string ChildProcess::Err() const
{
    return ReadOutput(m_Err);
}

bool ChildProcess::WaitForOutput(std::string const& text) const
{
    return WaitFor([&] { return (Out() + Err()).find(text) != std::string::npos; });
}

CommandResult ChildProcess::Wait(std::chrono::milliseconds limit)
{
    if (!WaitFor([this] { return !IsRunning(); }, limit))
        Kill();
    // The status is -1 only if none could be collected.
    return {m_Status.value_or(-1), Out(), Err()};
}

CommandResult ChildProcess::Stop(int signal)
{
    // The signal goes out only while the child has not been reaped; until then the kernel cannot
    // give its ID to another process.
    if (IsRunning())
        kill(-m_Pid, signal);
    return Wait();
}

bool ChildProcess::Reap(int options)
{
    int status = 0;
    // waitpid yields a child's status once, so it is not called again after that. With WNOHANG it
    // returns 0 while the child runs, and the status stays empty.
    if (!m_Status && waitpid(m_Pid, &status, options) == m_Pid)
        m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m_Status.has_value();
}

void ChildProcess::Kill()
{
    if (IsRunning()) {
        kill(-m_Pid, SIGKILL);
        // Blocks until the killed child is gone, so that its status is there for Wait and no
        // zombie remains.
        Reap(0);
    }
}

} // namespace Vyr::Test
