/*
 * Gives a test UDP ports that nobody else uses, or a whole network of its own. An environment
 * variable tells the two sides of a test apart: without it, EnterNetworkNamespace starts the test
 * binary again under unshare for the current test alone and copies the verdict; with it, the
 * loopback interface is set up and the test's body goes on. AddVethPair and SilentNameServer check
 * the same variable before they touch interfaces or mounts. FreeUdpPort works on either side, by a
 * claim among test processes and a look at the kernel's table of bound ports.
 */
#include "support/Network.h"

#include "support/Process.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>

namespace Vyr::Test {
namespace {

constexpr char const* InsideVariable = "VYR_TEST_IN_NAMESPACE";

/// Claims the port among test processes with an abstract socket name, which the kernel frees when the process ends.
bool ClaimPort(unsigned port)
{
    // The first byte of sun_path stays zero, which makes the name abstract. The whole array counts
    // as the name, trailing zeros included, so all claimants must pass the same length to collide.
    sockaddr_un name = {.sun_family = AF_UNIX};
    std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "vyr-test-port-%u", port);
    int const claim = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // On success the socket is left open on purpose: it is the claim. A second claim of the port
    // fails in this process too, so two calls of FreeUdpPort never share a port.
    if (bind(claim, reinterpret_cast<sockaddr const*>(&name), sizeof name) == 0)
        return true;
    close(claim);
    return false;
}

// Returns nothing because GTEST_SKIP and FAIL leave the function with a plain return; the verdict
// is recorded in the current test all the same.
void RunInNewNamespace()
{
    // Tried with a harmless command first, so that a kernel that refuses namespaces leads to a
    // skip and not to a failure of the test.
    if (auto const probe = RunCommand("unshare -rnm true"); probe.status != 0)
        GTEST_SKIP() << "no network namespace can be made here: " << probe.err;

    auto const& test = *testing::UnitTest::GetInstance()->current_test_info();
    // The GTEST_ variables of the outer run, such as those for sharding or a report file, would
    // otherwise act on the inner run as well. Listing them by prefix needs bash. The test may be a
    // disabled one that was asked for, hence the flag.
    auto const result = RunCommand(std::string("unset ${!GTEST_@}; ") + InsideVariable + "=1 exec unshare -rnm " +
                                   Quote(std::filesystem::read_symlink("/proc/self/exe")) +
                                   " --gtest_also_run_disabled_tests --gtest_filter=" +
                                   Quote(std::string(test.test_suite_name()) + '.' + test.name()));
    // GoogleTest exits with 0 after a skip, so only the output tells it from a pass.
    if (result.status == 0 && result.out.find("[  SKIPPED ]") != std::string::npos)
        GTEST_SKIP() << result.out;
    // Status 0 is not enough: a filter that matches nothing also ends with 0, but reports "0
    // tests" as passed.
    if (result.status != 0 || result.out.find("[  PASSED  ] 1 test") == std::string::npos)
        FAIL() << "in its network namespace, with status " << result.status << ":\n" << result.out << result.err;
}

} // namespace

uint16_t FreeUdpPort(unsigned count)
{
    std::random_device random;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Even numbers from 20000 to 31998.
        unsigned const first = 20000 + 2 * (random() % 6000);
        unsigned port = first;
        // Claims before it looks at the table, so that two test processes cannot both find the
        // port unbound and take it. With count 3 and first 20010, a refusal at 20011 stops the
        // loop short of 20013 and a new start is drawn; the claim on 20010 stays.
        while (port < first + count && ClaimPort(port) && !IsUdpPortBound(port))
            ++port;
        if (port == first + count)
            return first;
    }
    throw std::runtime_error("no free UDP port");
}

bool IsUdpPortBound(uint16_t port)
{
    // These tables list the sockets of the reader's own network namespace, on whatever address
    // they are bound.
    for (char const* const path : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream table(path);
        for (std::string line; std::getline(table, line);) {
            // "  12: 0100007F:4E20 ...": the slot, then the local address and port
            auto const colon = line.find(':', line.find(':') + 1);
            // For the line above, "4E20" is read as hexadecimal, 20000, and parsing ends at the
            // space. IPv6 addresses stand there without colons, so the second colon precedes the
            // port in both tables. The heading has no colon and is passed over.
            if (colon != std::string::npos && std::stoul(line.substr(colon + 1), nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

void AddVethPair(std::string const& name, std::string const& address, std::string const& peerName,
                 std::string const& peerAddress)
{
    if (!std::getenv(InsideVariable))
        throw std::logic_error("AddVethPair outside a test's network namespace");
    CommandOutput("ip link add " + name + " type veth peer name " + peerName);
    for (auto const& [device, prefix] : {std::pair(name, address), std::pair(peerName, peerAddress)}) {
        if (!prefix.empty())
            CommandOutput("ip address add " + prefix + " dev " + device);
        CommandOutput("ip link set " + device + " up");
    }
    // A loop of its own, since an end of the pair has a carrier only once the other end is up too:
    // waiting inside the loop above would time out on the first device.
    for (auto const& device : {name, peerName})
        if (!WaitFor([&] { return CommandOutput("ip link show " + device).find("state UP") != std::string::npos; }))
            throw std::runtime_error(device + " does not come up");
}

SilentNameServer::SilentNameServer() : m_Socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    if (!std::getenv(InsideVariable))
        throw std::logic_error("SilentNameServer outside a test's network namespace");
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(53), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    if (bind(m_Socket.Get(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind the name server");
    // The resolver gives up on it only after five attempts of 30 seconds.
    auto const conf = std::filesystem::temp_directory_path() / ("vyr-resolv-" + std::to_string(getpid()));
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is mounted.
    std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
    // The mount holds on to the file itself, so its name can go at once and nothing is left to
    // tidy up in the temporary folder.
    CommandOutput("mount --bind " + Quote(conf) + " /etc/resolv.conf && rm " + Quote(conf));
}

SilentNameServer::~SilentNameServer()
{
    // RunCommand and not CommandOutput, which would throw out of a destructor when umount fails.
    RunCommand("umount /etc/resolv.conf");
}

size_t SilentNameServer::Queries()
{
    // Queries wait in the socket's buffer until this call drains it without blocking. Their
    // content is dropped, so one longer than the array still counts once.
    std::array<char, 512> query;
    while (recv(m_Socket.Get(), query.data(), query.size(), MSG_DONTWAIT) >= 0)
        ++m_Queries;
    return m_Queries;
}

bool EnterNetworkNamespace()
{
    if (!std::getenv(InsideVariable)) {
        RunInNewNamespace();
        return false;
    }
    // A new namespace starts with its loopback interface down. "replace" lets a second call
    // succeed where "add" would fail on the existing route.
    CommandOutput("ip link set lo up multicast on && ip route replace 224.0.0.0/4 dev lo src 127.0.0.1");
    return true;
}

} // namespace Vyr::Test
