/*
 * Gives a console program its frame: signal handling, option parsing, error reporting and the
 * reading of numbers and endpoints. Run installs the handlers, then calls the body with a
 * CommandLine; the body adds its options before it calls Parse. Bad input is thrown as an
 * exception that Run turns into a message and a failure status. A signal only sets a flag, which
 * waiting loops must poll.
 */
#include "common/Host.h"

#include <qen/Thread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>

namespace Example {
namespace {

// Set in a signal handler and read by ordinary code, which a lock-free atomic permits.
std::atomic<bool> interrupted = false;

void Interrupt(int signal)
{
    interrupted = true;
    std::signal(signal, SIG_DFL); // a second one need not be waited for
}

} // namespace

void CommandLine::AddFlag(std::string name, std::string help, bool& target)
{
    // The empty value name marks a flag, so Parse consumes no further word for it. The target is
    // held by reference and must outlive the call of Parse.
    AddOption(std::move(name), "", std::move(help), [&target](std::string const&) { target = true; });
}

void CommandLine::AddOption(std::string name, std::string valueName, std::string help,
                            std::function<void(std::string const&)> take)
{
    m_Options.push_back({std::move(name), std::move(valueName), std::move(help), std::move(take)});
}

std::vector<std::string> CommandLine::Parse(std::vector<std::string> const& operandNames,
                                            std::string const& description) const
{
    std::string usage = std::string("usage: ") + program_invocation_short_name;
    for (std::string const& name : operandNames)
        usage += ' ' + name;
    for (Option_t const& option : m_Options)
        usage += " [" + option.name + (option.valueName.empty() ? "" : " ") + option.valueName + ']';

    // Looked for among all words before an option is applied, so --help wins even over a faulty
    // command line.
    if (std::ranges::count(m_Words, "--help") != 0) {
        std::printf("%s\n\n%s\n\n", usage.c_str(), description.c_str());
        for (Option_t const& option : m_Options)
            std::printf("  %-22s%s\n", (option.name + ' ' + option.valueName).c_str(), option.help.c_str());
        std::exit(EXIT_SUCCESS);
    }

    std::vector<std::string> operands;
    for (auto word = m_Words.begin(); word != m_Words.end(); ++word) {
        auto const option = std::ranges::find(m_Options, *word, &Option_t::name);
        // Words with a single dash count as operands. For an option with a value, the test for a
        // missing value also steps to the next word, so `take` receives that value, even one that
        // begins with dashes; a flag's `take` receives the flag's own name.
        if (!word->starts_with("--"))
            operands.push_back(*word);
        else if (option == m_Options.end())
            throw std::runtime_error("unknown option " + *word + '\n' + usage);
        else if (!option->valueName.empty() && ++word == m_Words.end())
            throw std::runtime_error(option->name + " needs " + option->valueName + '\n' + usage);
        else
            option->take(*word);
    }
    // The number of operands given is also the index of the first missing name.
    if (operands.size() < operandNames.size())
        throw std::runtime_error(operandNames[operands.size()] + " is missing\n" + usage);
    if (operands.size() > operandNames.size())
        throw std::runtime_error("unexpected argument " + operands[operandNames.size()] + '\n' + usage);
    return operands;
}

int Run(int argc, char** argv, void (*body)(CommandLine&))
{
    std::signal(SIGINT, &Interrupt);
    std::signal(SIGTERM, &Interrupt);
    try {
        CommandLine commandLine(argc, argv);
        body(commandLine);
        return EXIT_SUCCESS;
    } catch (std::exception const& error) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.what());
        return EXIT_FAILURE;
    }
}

bool IsInterrupted()
{
    return interrupted;
}

void WaitUntil(std::function<bool()> const& condition)
{
    constexpr uint32_t POLL_PERIOD_MS = 5;
    // The interrupt is tested first, so the condition is not asked again after it. A caller that
    // needs to know why the wait ended must ask IsInterrupted.
    while (!IsInterrupted() && !condition())
        Qen::CThread::Sleep(POLL_PERIOD_MS);
}

uint64_t ParseNumber(std::string const& text, uint64_t lowest, uint64_t highest, std::string const& what)
{
    bool const isHex = text.starts_with("0x");
    char const* const end = text.data() + text.size();
    uint64_t value = 0;
    // from_chars does not accept the 0x prefix, so it is skipped: "0x1F" gives 31. It also refuses
    // signs and leading blanks, reports overflow and an empty text as errors, and stops before
    // trailing characters, so "12k" fails the comparison with the end.
    auto const [stop, error] = std::from_chars(text.data() + (isHex ? 2 : 0), end, value, isHex ? 16 : 10);
    if (error != std::errc() || stop != end || value < lowest || value > highest)
        throw std::runtime_error(what + " must be a number from " + std::to_string(lowest) + " to " +
                                 std::to_string(highest) + ", not \"" + text + '"');
    return value;
}

std::optional<Endpoint_t> ParseEndpoint(std::string const& text)
{
    if (text.find("://") == std::string::npos)
        return std::nullopt;
    // Both schemes have prefixes of 6 characters, so one size serves. Searching behind the prefix
    // avoids the colon of the scheme itself.
    constexpr size_t PREFIX_SIZE = std::string_view("udp://").size();
    size_t const colon = text.find(':', PREFIX_SIZE);

    Endpoint_t endpoint;
    endpoint.isRtp = text.starts_with("rtp://");
    // The missing colon must be tested before SetIp, as the substring is only meaningful with a
    // colon found.
    if ((!endpoint.isRtp && !text.starts_with("udp://")) || colon == std::string::npos ||
        !endpoint.address.SetIp(text.substr(PREFIX_SIZE, colon - PREFIX_SIZE)))
        throw std::runtime_error(text + " is neither udp://address:port nor rtp://address:port with an IPv4 address");
    // The range excludes port 0 and makes the narrowing cast lossless.
    endpoint.port = static_cast<uint16_t>(ParseNumber(text.substr(colon + 1), 1, UINT16_MAX, "the port"));
    return endpoint;
}

} // namespace Example
