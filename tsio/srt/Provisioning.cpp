/*
 * Asks a provisioning service over HTTP for SRT connections and turns its JSON answer into a
 * primary and a secondary URI or into a classified error. RequestProvisioning writes the request,
 * sends it and hands the answer to ReadAnswer, which checks the general fields before
 * ReadConnections goes through the list. Errors carry fixed texts, never the service's own
 * message. JSON exceptions end in RequestProvisioning, so the helpers may throw them.
 */
#include "tsio/srt/Provisioning.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace Vyr {
namespace {

using Json = nlohmann::json;
using enum VekSrtTsInput::ErrorClassification_e;

constexpr ProvisioningError_t MALFORMED_ANSWER{Invalid, "VEK response parse failed"};

/// The first phrase that the service's message holds decides.
constexpr struct {
    std::string_view phrase;
    ProvisioningError_t error;
} REFUSALS[] = {
    {"Invalid credentials", {Credentials, "Invalid credentials"}},
    {"Forbidden", {Forbidden, "Access forbidden"}},
    {"Timeout", {Timeout, "Provisioning timeout"}},
};

constexpr int PRIMARY_PRIORITY = 1;
constexpr int SECONDARY_PRIORITY = 2;

/// Throws on a text that is not UTF-8.
std::string WriteRequest(VekSrtTsInput::Config_t const& config)
{
    Json request{{"entitlement", config.entitlement},
                 {"password", config.password},
                 {"manufacturer", config.manufacturer},
                 {"model", config.model},
                 {"firmware_version", config.firmwareVersion}};
    // An empty serial is left out rather than sent as an empty string.
    if (!config.serial.empty())
        request["serial"] = config.serial;
    return request.dump();
}

HttpClient::Config_t DescribeRequest(VekSrtTsInput::Config_t const& config)
{
    return {.url = config.provisioningUrl,
            .connectTimeout = config.httpConnectTimeout,
            .totalTimeout = config.httpTotalTimeout,
            .headers = {"Content-Type: application/json", "Accept: application/json", "X-API-Key: " + config.apiKey},
            .bindAddress = config.provisioningBindAddress,
            .options = config.httpOptions};
}

// The order of the table counts, not the place in the message: one that holds both "Forbidden" and
// "Invalid credentials" is classified as Credentials. The search is case-sensitive.
ProvisioningError_t ClassifyRefusal(std::string const& message)
{
    for (auto const& refusal : REFUSALS)
        if (message.find(refusal.phrase) != message.npos)
            return refusal.error;
    return {Invalid, "Provisioning error"};
}

ProvisioningResult ReadConnections(Json const& connections, bool failover)
{
    ProvisionedUris_t uris;
    bool hasOutput = false;
    for (Json const& connection : connections) {
        // Checked first, because value() would silently turn 1.5 into 1 and make that connection
        // the primary.
        if (connection.contains("priority") && !connection["priority"].is_number_integer())
            return MALFORMED_ANSWER;
        // Without a priority the connection gets 0, which fits neither role, though it still
        // counts as an output.
        auto const priority = connection.value("priority", int64_t{0});
        // Read before the data flow is looked at, so a URI that is not a string makes the whole
        // answer malformed, even in a connection that would be skipped.
        auto const uri = connection.value("uri", "");
        if (connection.value("data_flow", "") != "OUTPUT")
            continue;
        hasOutput = true;
        // Where two outputs share a priority, the last one wins.
        if (priority == PRIMARY_PRIORITY)
            uris.primary = uri;
        else if (priority == SECONDARY_PRIORITY)
            uris.secondary = uri;
    }
    if (!hasOutput)
        return ProvisioningError_t{DataFlow, "Unsupported data_flow"};
    if (uris.primary.empty())
        return ProvisioningError_t{Invalid, "Missing primary connection"};
    // A secondary URI is passed on even without FAILOVER, but the flag then stays false.
    uris.failover = failover && !uris.secondary.empty();
    return uris;
}

/// Throws on a value of the wrong type.
ProvisioningResult ReadAnswer(Json const& answer)
{
    auto const connections = answer.find("connections");
    // Refusals come first, because one without a protocol field would otherwise be reported as a
    // protocol mismatch.
    if (answer.contains("code") && answer.contains("message") && connections == answer.end())
        return ClassifyRefusal(answer.value("message", ""));
    if (answer.value("protocol", "") != "SRT")
        return ProvisioningError_t{Protocol, "VEK protocol mismatch"};
    // A missing mode counts as NONE, while an unknown one is an error.
    auto const redundancy = answer.value("redundancy_mode", "NONE");
    if (redundancy != "NONE" && redundancy != "FAILOVER")
        return ProvisioningError_t{RedundancyMode, "Unsupported redundancy_mode"};
    if (connections == answer.end() || !connections->is_array())
        return ProvisioningError_t{Invalid, "Missing connections"};
    return ReadConnections(*connections, redundancy == "FAILOVER");
}

} // namespace

// What the JSON library says in an exception may quote a secret, so it is passed on nowhere.
ProvisioningResult RequestProvisioning(HttpClient& client, VekSrtTsInput::Config_t const& config)
{
    std::string request;
    try {
        request = WriteRequest(config);
    } catch (Json::exception const&) {
        return ProvisioningError_t{Invalid, "VEK configuration is not valid UTF-8"};
    }

    std::string response;
    if (!client.Configure(DescribeRequest(config)))
        return ProvisioningError_t{Network, "HTTP client configuration failed"};
    if (!client.Send(request, response))
        return ProvisioningError_t{Network, "VEK provisioning request failed"};

    try {
        return ReadAnswer(Json::parse(response));
    } catch (Json::exception const&) {
        return MALFORMED_ANSWER;
    }
}

} // namespace Vyr
