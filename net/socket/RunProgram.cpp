/*
 * Runs a program without a shell, collects its standard output through a pipe, and reports the
 * lines and whether it exited with 0. No result means that it could not be started. The call
 * blocks until the program closes its output and ends, with no time limit of its own, so the
 * command has to bring one.
 */
#include "net/socket/RunProgram.h"

#include <qen/FileDescriptor.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace Vyr {
namespace {

constexpr size_t MAX_OUTPUT_SIZE = 64 * 1024;

// Callers search the output for fixed words, so the C locale keeps it untranslated. An inherited
// LC_ALL is left out, as two entries would compete.
std::vector<std::string> GetEnvironment()
{
    std::vector<std::string> result{"LC_ALL=C"};
    for (char** variable = environ; variable && *variable; ++variable)
        if (!std::string_view(*variable).starts_with("LC_ALL="))
            result.emplace_back(*variable);
    return result;
}

// The pointers lead into the given strings, which must outlive the result unchanged.
std::vector<char*> ToNullTerminated(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Takes the write end by value, so that the parent's copy is closed before ReadLines starts; while
// it stayed open, the read would never see the end. The command must hold at least the program's
// name.
std::optional<pid_t> Spawn(std::vector<std::string>& command, Qen::CFileDescriptor output)
{
    auto environment = GetEnvironment();
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    pid_t child = 0;
    // The copy made as standard output survives the exec, while the pipe's own descriptors close
    // on it.
    bool const started = posix_spawn_file_actions_adddup2(&actions, output.Get(), STDOUT_FILENO) == 0 &&
                         posix_spawnp(&child, command.front().c_str(), &actions, nullptr,
                                      ToNullTerminated(command).data(), ToNullTerminated(environment).data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? std::optional(child) : std::nullopt;
}

std::vector<std::string> ReadLines(Qen::CFileDescriptor const& input)
{
    std::string text;
    char buffer[1024];
    // Reads on past the limit but discards the rest, so that the child never blocks on a full
    // pipe. The size is checked before appending, so the text can exceed the limit by up to 1023
    // bytes.
    for (ssize_t size; (size = TEMP_FAILURE_RETRY(read(input.Get(), buffer, sizeof buffer))) > 0;)
        if (text.size() < MAX_OUTPUT_SIZE)
            text.append(buffer, static_cast<size_t>(size));

    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

std::optional<ProgramResult_t> RunProgram(std::vector<std::string> command)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    Qen::CFileDescriptor const output(ends[0]);
    auto const child = Spawn(command, Qen::CFileDescriptor(ends[1]));
    if (!child)
        return std::nullopt;

    // Read before waiting: a child with more output than the pipe holds would never end if nobody
    // read it.
    auto lines = ReadLines(output);
    int status = 0; // stays so in a host that ignores SIGCHLD, where only the output can tell
    TEMP_FAILURE_RETRY(waitpid(*child, &status, 0));
    // A program ended by a signal counts as failed, but its lines are still returned.
    return ProgramResult_t{WIFEXITED(status) && WEXITSTATUS(status) == 0, std::move(lines)};
}

} // namespace Vyr
