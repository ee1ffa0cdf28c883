/*
 * Keeps an SRT input connected to a stream whose URIs come from a provisioning service. A worker
 * thread repeats RunCycle, which checks credentials and bind addresses, watches a live connection,
 * tries a known URI, and asks the service when it has none or has tried often enough. The worker
 * holds m_ControlMutex, which guards configuration and route, except while it pauses, waits for
 * the HTTP exchange or looks up a host. m_StatusMutex guards the status and the SRT input pointer.
 * The locking order is m_LifecycleMutex, m_ControlMutex, m_StatusMutex.
 */
#include <vyr/tsio/srt/VekSrtTsInput.h>

#include "tsio/srt/HostLookup.h"
#include "tsio/srt/Provisioning.h"

#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/tsio/srt/SrtUri.h>

#include <algorithm>
#include <utility>

namespace Vyr {
namespace {

using enum VekSrtTsInput::ErrorClassification_e;

constexpr uint64_t SECOND = 1'000'000;
constexpr uint32_t WATCH_PERIOD = 1; ///< Seconds between cycles while idle or connected.
constexpr uint32_t ATTEMPTS_PER_PROVISIONING = 5;
// The one link of the connection: DescribeConnection sets it up under this number and IsConnected
// looks for it.
constexpr uint64_t LINK_NUMBER = 1;

bool HasCredentials(VekSrtTsInput::Config_t const& config)
{
    return !config.entitlement.empty() && !config.password.empty();
}

SrtInputConfig_t DescribeConnection(VekSrtTsInput::Config_t const& config, SrtUri_t const& uri,
                                    std::string const& remoteAddress)
{
    SrtInputConfig_t connection;
    // From seconds to milliseconds, widened first so that a large period cannot overflow 32 bits.
    connection.connectTimeout = uint64_t{config.retryPeriod} * 1000;
    connection.passphrase = uri.passphrase;
    connection.streamId = uri.streamId;
    // A latency of 0 means that the URI gave none, and the connection keeps its default.
    if (uri.latency != 0)
        connection.latency = uri.latency / 1000;
    connection.links[LINK_NUMBER] = {.localAddress = Qen::CIpAddress(config.srtBindAddress),
                                     .remoteAddress = Qen::CIpAddress(remoteAddress),
                                     .remotePort = uri.port};
    return connection;
}

/// False, with the status unchanged, when the input has no statistics to give.
bool ReadStatistics(SrtInput& input, VekSrtTsInput::Status_t& status)
{
    SrtInputStatus_t statistics;
    if (!input.GetStatus(statistics))
        return false;
    status.statistics = std::move(statistics);
    status.statisticsValid = true;
    return true;
}

bool IsConnected(SrtInputStatus_t const& statistics)
{
    auto const link = statistics.links.find(LINK_NUMBER);
    return statistics.state == SrtConnectionState_e::Connected ||
           (link != statistics.links.end() && link->second.state == SrtConnectionState_e::Connected);
}

} // namespace

VekSrtTsInput::VekSrtTsInput(SrtModule& module) : m_Module(module) {}

VekSrtTsInput::~VekSrtTsInput()
{
    // Ends the worker before the members that it uses are destroyed.
    VekSrtTsInput::Stop();
}

void VekSrtTsInput::Configure(Config_t const& config)
{
    std::lock_guard const control(m_ControlMutex);
    DestroySrtInput();
    m_Config = config;
    // RunCycle treats an empty bind address as unusable, so the SRT one stands in for it.
    if (m_Config.provisioningBindAddress.empty())
        m_Config.provisioningBindAddress = m_Config.srtBindAddress;
    // Tells a worker that is in a request or a look-up that its result is stale; IsInterrupted
    // compares the count.
    ++m_ConfigCount;
    m_Route = {};

    std::lock_guard const lock(m_StatusMutex);
    m_Status = {.state = HasCredentials(m_Config) ? State_e::Connecting : State_e::Idle};
    m_SrtConfigured = false;
}

void VekSrtTsInput::Start()
{
    std::lock_guard const lifecycle(m_LifecycleMutex);
    if (!m_Worker.joinable())
        m_Worker = std::thread(&VekSrtTsInput::WorkerLoop, this);
}

void VekSrtTsInput::Stop()
{
    std::lock_guard const lifecycle(m_LifecycleMutex);
    if (!m_Worker.joinable())
        return;
    std::unique_lock control(m_ControlMutex);
    m_Stopping = true;
    // Set only while the worker waits without m_ControlMutex, so the client is alive here. The
    // same holds for m_Lookup.
    if (m_Request)
        m_Request->Abort();
    if (m_Lookup)
        m_Lookup->Abandon();
    // The worker needs this mutex to finish, so joining it with the mutex held would deadlock.
    control.unlock();
    m_StopRequested.NotifyAll();
    m_Worker.join();

    control.lock();
    // Lets a later Start run the loop again.
    m_Stopping = false;
    StopSrtInput();
}

VekSrtTsInput::Status_t VekSrtTsInput::GetStatus()
{
    std::lock_guard const lock(m_StatusMutex);
    Status_t status = m_Status;
    if (m_SrtInput && m_SrtConfigured)
        ReadStatistics(*m_SrtInput, status);
    return status;
}

void VekSrtTsInput::ResetSrtStatistics()
{
    std::lock_guard const lock(m_StatusMutex);
    SrtInputStatus_t statistics;
    if (!m_SrtInput || !m_SrtInput->GetStatus(statistics))
        return;
    // The flags travel in the same structure that brings the statistics: the first call fills in
    // the links, the second passes the flags to the input.
    statistics.clear = true;
    for (auto& [number, link] : statistics.links)
        link.clear = true;
    m_SrtInput->GetStatus(statistics);
}

void VekSrtTsInput::WorkerLoop()
{
    std::unique_lock control(m_ControlMutex);
    while (!m_Stopping) {
        uint64_t const pause = RunCycle(control) * SECOND;
        // Gives up m_ControlMutex during the pause, which lets Configure and Stop in. Stop ends
        // the pause early.
        m_StopRequested.WaitUntil(control, Qen::Time::GetTicks1M() + pause, [this] { return m_Stopping; });
    }
}

/// Returns the seconds until the next cycle.
uint32_t VekSrtTsInput::RunCycle(std::unique_lock<std::mutex>& control)
{
    if (!HasCredentials(m_Config)) {
        SetState(State_e::Idle);
        m_ProvisioningUnusableSince = m_SrtUnusableSince = 0;
        return WATCH_PERIOD;
    }

    uint32_t const pollPeriod = std::max(m_Config.pollPeriod, 1U);
    if (UpdateInvalidBindIpLocked(m_Config.provisioningBindAddress, m_ProvisioningUnusableSince,
                                  "VEK NIC has no usable IP address"))
        return pollPeriod;

    // The service is asked even without a usable SRT address, but only until there is a route.
    if (UpdateInvalidBindIpLocked(m_Config.srtBindAddress, m_SrtUnusableSince, "SRT NIC has no usable IP address")) {
        if (m_Route.primaryUri.empty())
            Provision(control);
        return pollPeriod;
    }

    if (IsSrtConnectedLocked()) {
        SetState(State_e::Connected);
        m_Route.attempts = 0;
        return WATCH_PERIOD;
    }

    if (!TryActivePathLocked(control))
        Provision(control);
    return pollPeriod;
}

/// True when the address is unusable.
bool VekSrtTsInput::UpdateInvalidBindIpLocked(std::string const& address, uint64_t& unusableSince, char const* message)
{
    if (!address.empty() && address != "0.0.0.0") {
        unusableSince = 0;
        return false;
    }

    uint64_t const now = Qen::Time::GetTicks1M();
    // 0 means usable, so the first bad cycle starts the clock. With a retryPeriod of 5 the state
    // is Connecting for 5 seconds and an error after that.
    if (unusableSince == 0)
        unusableSince = now;
    if (now - unusableSince < std::max(m_Config.retryPeriod, 1U) * SECOND)
        SetState(State_e::Connecting);
    else
        SetErrorLocked(Timeout, message);

    StopSrtInput();
    m_Route.attempts = 0;
    // Locked only now, because SetState and StopSrtInput take this mutex themselves.
    std::lock_guard const lock(m_StatusMutex);
    m_SrtConfigured = false;
    return true;
}

bool VekSrtTsInput::IsSrtConnectedLocked()
{
    std::lock_guard const lock(m_StatusMutex);
    // Also refreshes the statistics in m_Status, which is why the lock covers the whole
    // expression.
    return m_SrtInput && m_SrtConfigured && ReadStatistics(*m_SrtInput, m_Status) && IsConnected(m_Status.statistics);
}

/// Makes one more attempt to connect. False when it is time to ask the service.
bool VekSrtTsInput::TryActivePathLocked(std::unique_lock<std::mutex>& control)
{
    // A lasting error must not blink: it stays in the status until an attempt gets further.
    if (m_Status.state != State_e::Error)
        SetState(State_e::Connecting);
    if (m_Route.primaryUri.empty())
        return false;
    // The look-up inside lets Configure in, which may replace the route; the count shows whether
    // it did.
    uint64_t const configCount = m_ConfigCount;
    bool const configured =
        ConfigureSrtFromUriLocked(control, m_Route.onSecondary ? m_Route.secondaryUri : m_Route.primaryUri);
    if (IsInterrupted(configCount))
        return true; // the next cycle starts afresh
    if (configured)
        SetState(State_e::Connecting);
    m_Route.onSecondary = m_Route.failover;
    // The count goes 1, 2, 3, 4 and back to 0: the fifth attempt returns false, and RunCycle asks
    // the service in the same cycle.
    m_Route.attempts = (m_Route.attempts + 1) % ATTEMPTS_PER_PROVISIONING;
    return m_Route.attempts != 0;
}

// Takes the text by value, because it comes from m_Route, which Configure may clear while
// ResolveHostLocked has released the mutex.
bool VekSrtTsInput::ConfigureSrtFromUriLocked(std::unique_lock<std::mutex>& control, std::string text)
{
    DestroySrtInput();
    if (!EnsureSrtInput())
        return SetErrorLocked(SrtUnavailable, "SRT input unavailable");

    SrtUri_t uri;
    std::string remoteAddress;
    if (!ParseSrtUri(text, uri))
        return SetErrorLocked(Invalid, "Invalid SRT URI");
    if (!IsValidSrtPassphrase(uri.passphrase))
        return SetErrorLocked(Invalid, "Invalid SRT passphrase in URI");
    uint64_t const configCount = m_ConfigCount;
    bool const resolved = ResolveHostLocked(control, uri.host, remoteAddress);
    // Checked before m_SrtInput is used again, since Configure destroys the input and leaves the
    // pointer null.
    if (IsInterrupted(configCount))
        return false;
    if (!resolved)
        return SetErrorLocked(Network, "Could not resolve SRT remote host from VEK URI");

    std::lock_guard const lock(m_StatusMutex);
    m_SrtInput->Configure(DescribeConnection(m_Config, uri, remoteAddress));
    m_SrtInput->Start();
    m_SrtConfigured = true;
    return true;
}

bool VekSrtTsInput::Provision(std::unique_lock<std::mutex>& control)
{
    if (m_Config.provisioningUrl.empty())
        return SetErrorLocked(Invalid, "VEK URL not configured");
    if (m_Config.apiKey.empty())
        return SetErrorLocked(Forbidden, "VEK API key not provisioned");
    if (!EnsureHttpClient())
        return SetErrorLocked(Network, "HTTP client unavailable");
    SetState(State_e::Connecting);
    PublishRemoteEnds({});

    // A copy, because Configure may change m_Config while the mutex is released for the exchange.
    Config_t const config = m_Config;
    uint64_t const configCount = m_ConfigCount;
    m_Request = m_HttpClient.get();
    control.unlock();
    ProvisioningResult const result = RequestProvisioning(*m_HttpClient, config);
    control.lock();
    m_Request = nullptr;
    if (m_Stopping) {
        m_HttpClient.reset(); // aborted, and of no further use
        return false;
    }
    if (configCount != m_ConfigCount)
        return false; // the answer is about a stream that the host no longer wants

    if (auto const* const error = std::get_if<ProvisioningError_t>(&result))
        return SetErrorLocked(error->classification, error->message);
    auto const& uris = std::get<ProvisionedUris_t>(result);
    Status_t ends;
    // These addresses are for the status only; a connection attempt resolves its URI again. An
    // empty secondary URI does not parse and leaves an empty host.
    ResolveUriLocked(control, uris.primary, ends.primaryHost, ends.primaryPort);
    ResolveUriLocked(control, uris.secondary, ends.secondaryHost, ends.secondaryPort);
    if (IsInterrupted(configCount))
        return false;
    // Replaced as a whole and only after the last wait, so a stale answer never reaches the route.
    // The fields not named here return to their defaults.
    m_Route = {.primaryUri = uris.primary, .secondaryUri = uris.secondary, .failover = uris.failover};
    PublishRemoteEnds(ends);
    std::lock_guard const lock(m_StatusMutex);
    m_Status.provisionedAt = Qen::Time::GetWallClock() / SECOND;
    return true;
}

bool VekSrtTsInput::IsInterrupted(uint64_t configCount) const
{
    return m_Stopping || configCount != m_ConfigCount;
}

// The resolver may take minutes where a name server does not answer, and Stop does not wait for it.
bool VekSrtTsInput::ResolveHostLocked(std::unique_lock<std::mutex>& control, std::string const& host,
                                      std::string& address)
{
    // Stop abandons only the look-up that is under way, so another must not begin after it:
    // Provision can make two in a row.
    if (m_Stopping)
        return false;
    HostLookup lookup(host);
    // The look-up lives on this stack frame. m_Lookup is cleared under the mutex before the frame
    // ends, so Stop cannot reach a dead one.
    m_Lookup = &lookup;
    control.unlock();
    bool const resolved = lookup.Wait(address);
    control.lock();
    m_Lookup = nullptr;
    return resolved;
}

/// The address is empty when the host does not resolve, and the port 0 too when the URI does not parse.
void VekSrtTsInput::ResolveUriLocked(std::unique_lock<std::mutex>& control, std::string const& text,
                                     std::string& address, uint16_t& port)
{
    SrtUri_t uri;
    if (ParseSrtUri(text, uri))
        ResolveHostLocked(control, uri.host, address);
    port = uri.port;
}

void VekSrtTsInput::PublishRemoteEnds(Status_t const& ends)
{
    std::lock_guard const lock(m_StatusMutex);
    m_Status.primaryHost = ends.primaryHost;
    m_Status.primaryPort = ends.primaryPort;
    m_Status.secondaryHost = ends.secondaryHost;
    m_Status.secondaryPort = ends.secondaryPort;
}

// The client is kept between requests. Provision drops it when it is stopped during one, and the
// next call makes a new one.
bool VekSrtTsInput::EnsureHttpClient()
{
    if (!m_HttpClient)
        m_HttpClient = CreatePluginProduct<HttpClient>("curl");
    return m_HttpClient != nullptr;
}

// Makes a new input each time. The caller must have destroyed the old one, which would otherwise
// go without Stop and Unsubscribe.
bool VekSrtTsInput::EnsureSrtInput()
{
    auto input = m_Module.CreateInput();
    if (!input)
        return false;
    input->Subscribe({this, &VekSrtTsInput::ReceivePacket});
    ExchangeSrtInput(std::move(input));
    return true;
}

// Hands the old input back, so that the caller stops or destroys it without holding the lock.
std::unique_ptr<SrtInput> VekSrtTsInput::ExchangeSrtInput(std::unique_ptr<SrtInput> input)
{
    std::lock_guard const lock(m_StatusMutex);
    return std::exchange(m_SrtInput, std::move(input));
}

// Stopping waits for the subscribers, which may be in GetStatus: the SRT input is taken out of its reach meanwhile.
void VekSrtTsInput::StopSrtInput()
{
    if (auto input = ExchangeSrtInput(nullptr)) {
        input->Stop();
        // Put back, so that GetStatus can still ask the stopped input for statistics. The callers
        // hold m_ControlMutex, which keeps another input from being set meanwhile.
        ExchangeSrtInput(std::move(input));
    }
}

void VekSrtTsInput::DestroySrtInput()
{
    // The input is destroyed at the end of this block, after it has been stopped and unsubscribed.
    if (auto const input = ExchangeSrtInput(nullptr)) {
        input->Stop();
        input->Unsubscribe({this, &VekSrtTsInput::ReceivePacket});
    }
}

void VekSrtTsInput::SetState(State_e state, ErrorClassification_e classification, char const* message)
{
    std::lock_guard const lock(m_StatusMutex);
    m_Status.state = state;
    m_Status.classification = classification;
    m_Status.message = message;
}

// Always returns false, so that a caller can report and fail in one statement. It needs
// m_ControlMutex held and m_StatusMutex free, since SetState takes the latter.
bool VekSrtTsInput::SetErrorLocked(ErrorClassification_e classification, char const* message)
{
    SetState(State_e::Error, classification, message);
    return false;
}

} // namespace Vyr
