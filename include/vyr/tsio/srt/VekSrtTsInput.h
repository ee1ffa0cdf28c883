#pragma once

#include <qen/Condition.h>
#include <vyr/tsio/input/TsInput.h>
#include <vyr/tsio/srt/HttpClient.h>
#include <vyr/tsio/srt/SrtModule.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Vyr {

class HostLookup;

/// Receives a transport stream over SRT from wherever a provisioning service says it is.
///
/// A worker thread asks the service for a primary and perhaps a secondary URI, connects, retries once per poll period,
/// fails over, and asks again after five attempts in vain. Failures show in the status only.
///
/// Thread-safe. Subscribers run on the SRT input's thread; of this class they may call GetStatus and
/// ResetSrtStatistics, and nothing else.
class VYR_API VekSrtTsInput : public TsInput {
public:
    struct Config_t {
        std::string provisioningUrl;
        std::string entitlement; ///< The input is idle without it.
        std::string password;    ///< Likewise.
        std::string manufacturer;
        std::string model;
        std::string serial; ///< Optional.
        std::string firmwareVersion;
        std::string provisioningBindAddress; ///< Empty: the SRT bind address.
        std::string srtBindAddress;          ///< A local IPv4 address; neither empty nor "0.0.0.0".
        uint8_t httpOptions = 0;             ///< These three go to HttpClient::Config_t.
        uint32_t httpConnectTimeout = 5;
        uint32_t httpTotalTimeout = 5;
        uint32_t retryPeriod = 30; ///< Seconds until a missing bind address is an error; also the SRT time-out.
        uint32_t pollPeriod = 4;   ///< Seconds between attempts.
        std::string apiKey;
    };

    enum class State_e : uint32_t { Idle, Connecting, Connected, Error };

    enum class ErrorClassification_e : uint32_t {
        None,
        Credentials,
        Forbidden,
        Timeout,
        Network,
        DataFlow,
        RedundancyMode,
        Protocol,
        Invalid,
        SrtUnavailable,
    };

    /// Holds no secret, and no text that came from the service.
    struct Status_t {
        State_e state = State_e::Idle;
        ErrorClassification_e classification = ErrorClassification_e::None;
        std::string message;
        uint64_t provisionedAt = 0; ///< Seconds since 1970; 0 for never.
        std::string primaryHost;    ///< Dotted; empty while not provisioned or not resolved.
        uint16_t primaryPort = 0;
        std::string secondaryHost;
        uint16_t secondaryPort = 0;
        bool statisticsValid = false;
        SrtInputStatus_t statistics;
    };

    /// The module must outlive the input.
    explicit VekSrtTsInput(SrtModule& module);
    ~VekSrtTsInput() override;

    /// Drops the connection and all that was provisioned, an answer still to come included. The worker starts afresh
    /// with its next cycle.
    void Configure(Config_t const& config);
    void Start() override;
    /// Aborts a provisioning request or a look-up of a host under way, and returns without waiting for the service or
    /// the resolver. The state stays as it was.
    void Stop() override;

    Status_t GetStatus();
    void ResetSrtStatistics();

    void ReceivePacket(TsPacket const& packet) { SendPacket(packet); }

private:
    /// What the service said, and how far the input has come with it.
    struct Route_t {
        std::string primaryUri;
        std::string secondaryUri;
        bool failover = false;
        bool onSecondary = false;
        uint32_t attempts = 0;
    };

    void WorkerLoop();

    // These are called with m_ControlMutex held; those that are given the lock release it while the service or the
    // resolver answers.
    uint32_t RunCycle(std::unique_lock<std::mutex>& control);
    bool UpdateInvalidBindIpLocked(std::string const& address, uint64_t& unusableSince, char const* message);
    bool IsSrtConnectedLocked();
    bool TryActivePathLocked(std::unique_lock<std::mutex>& control);
    /// `text` is a copy, as the route may change while the lock is released.
    bool ConfigureSrtFromUriLocked(std::unique_lock<std::mutex>& control, std::string text);
    bool Provision(std::unique_lock<std::mutex>& control);
    /// Whether Stop or Configure came while the lock was released.
    bool IsInterrupted(uint64_t configCount) const;
    bool ResolveHostLocked(std::unique_lock<std::mutex>& control, std::string const& host, std::string& address);
    void ResolveUriLocked(std::unique_lock<std::mutex>& control, std::string const& text, std::string& address,
                          uint16_t& port);
    void PublishRemoteEnds(Status_t const& ends);
    bool EnsureHttpClient();
    bool EnsureSrtInput();
    std::unique_ptr<SrtInput> ExchangeSrtInput(std::unique_ptr<SrtInput> input);
    void StopSrtInput();
    void DestroySrtInput();
    void SetState(State_e state, ErrorClassification_e classification = {}, char const* message = "");
    /// Always false, for a failing step to return.
    bool SetErrorLocked(ErrorClassification_e classification, char const* message);

    SrtModule& m_Module;

    std::mutex m_LifecycleMutex; ///< Start and Stop; taken first.
    std::thread m_Worker;

    std::mutex m_ControlMutex; ///< Guards the group below, and is held to stop or replace the SRT input.
    Qen::CCondition m_StopRequested;
    bool m_Stopping = false;
    Config_t m_Config;
    uint64_t m_ConfigCount = 0;
    Route_t m_Route;
    uint64_t m_ProvisioningUnusableSince = 0;
    uint64_t m_SrtUnusableSince = 0;
    std::unique_ptr<HttpClient> m_HttpClient; ///< Only the worker uses it, but for Stop's abort.
    HttpClient* m_Request = nullptr;          ///< The client while the worker waits for its answer.
    HostLookup* m_Lookup = nullptr;           ///< The look-up that the worker waits for.

    /// The rest is written under both mutexes. This one is taken last, and never held to wait for the SRT input.
    std::mutex m_StatusMutex;
    Status_t m_Status;
    std::unique_ptr<SrtInput> m_SrtInput;
    bool m_SrtConfigured = false;
};

} // namespace Vyr
