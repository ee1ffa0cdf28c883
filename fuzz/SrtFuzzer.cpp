// An SRT URI, or the answer of the provisioning service and the URIs in it. No name is resolved.

#include "fuzz/common/Harness.h"
#include "tsio/srt/Provisioning.h"

#include <vyr/tsio/srt/HttpClient.h>
#include <vyr/tsio/srt/SrtUri.h>

namespace Vyr::Fuzz {
namespace {

// Tries each input both as an SRT URI and as the answer of a provisioning service. The class
// stands in for the HTTP client and returns the input to any request, so the real request code
// parses it without a network. URIs found in an answer go through the same ReadUri as the input
// itself.
class Service : public HttpClient {
public:
    explicit Service(std::string_view answer) : m_Answer(answer) {}

    bool Configure(Config_t const&) override { return true; }
    bool Send(std::string const&, std::string& response) override
    {
        response = m_Answer;
        return true;
    }

private:
    // Only a view of the input, which has to outlive the service.
    std::string_view m_Answer;
};

void ReadUri(std::string_view text)
{
    SrtUri_t uri;
    // The passphrase and host are looked at only if the whole URI parses.
    if (!ParseSrtUri(text, uri))
        return;
    IsValidSrtPassphrase(uri.passphrase);
    Qen::CIpAddress(uri.host).GetIp();
}

} // namespace

void Run(ByteView input, FakeClock&)
{
    ReadUri(AsText(input));

    Service service(AsText(input));
    auto const result = RequestProvisioning(service, {});
    // Any other result, such as that of the error answer among the seeds, ends here.
    if (auto const* const uris = std::get_if<ProvisionedUris_t>(&result)) {
        ReadUri(uris->primary);
        ReadUri(uris->secondary);
    }
}

Seeds MakeSeeds()
{
    return {FromText("srt://192.0.2.1:9000?passphrase=secret-phrase&streamid=#!::r=x&latency=120000&peerlatency=7"),
            FromText(R"({"protocol":"SRT","redundancy_mode":"FAILOVER","connections":[)"
                     R"({"priority":1,"uri":"srt://host:1?streamId=a","data_flow":"OUTPUT"},)"
                     R"({"priority":2,"uri":"srt://[2001:db8::1]:2","data_flow":"OUTPUT"}]})"),
            FromText(R"({"code":401,"message":"Invalid credentials"})")};
}

} // namespace Vyr::Fuzz
