#pragma once

#include <qen/Address.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What every example needs to be a program: a command line, an exit status and Ctrl-C.

namespace Example {

/// The words that a program was started with. Like all here, it throws std::runtime_error for bad input.
class CommandLine {
public:
    CommandLine(int argc, char** argv) : m_Words(argv + 1, argv + argc) {}

    void AddFlag(std::string name, std::string help, bool& target);
    /// An option that is followed by a value, which `take` is given.
    void AddOption(std::string name, std::string valueName, std::string help,
                   std::function<void(std::string const&)> take);

    /// Applies the options and returns the operands, one for each name. Answers --help itself, and exits.
    std::vector<std::string> Parse(std::vector<std::string> const& operandNames, std::string const& description) const;

private:
    struct Option_t {
        std::string name;
        std::string valueName; ///< Empty for a flag.
        std::string help;
        std::function<void(std::string const&)> take;
    };

    std::vector<std::string> m_Words;
    std::vector<Option_t> m_Options;
};

/// The whole of `main`: an exception becomes a message and exit status 1.
int Run(int argc, char** argv, void (*body)(CommandLine&));

/// True once Ctrl-C was pressed or SIGTERM has come.
bool IsInterrupted();
/// Returns when the condition holds or the program is interrupted.
void WaitUntil(std::function<bool()> const& condition);

/// Decimal, or hexadecimal after 0x. `what` names the value in the complaint.
uint64_t ParseNumber(std::string const& text, uint64_t lowest, uint64_t highest, std::string const& what);

struct Endpoint_t {
    bool isRtp = false;
    Qen::CIpAddress address;
    uint16_t port = 0;
};

/// Reads udp://address:port or rtp://address:port. Nothing for a text that is no URL, such as a path.
std::optional<Endpoint_t> ParseEndpoint(std::string const& text);

} // namespace Example
