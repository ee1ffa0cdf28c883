#pragma once

#include <vyr/Export.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vyr {

/// Posts a request and waits for the answer; a product of the plug-in "curl". For one thread at a time, but for Abort.
class VYR_API HttpClient {
public:
    struct Config_t {
        std::string url;
        uint16_t port = 0;                ///< 0: that of the URL.
        uint64_t connectTimeout = 5;      ///< Seconds; 0 leaves it to the client.
        uint64_t totalTimeout = 5;        ///< Seconds for the whole exchange; 0 sets no limit.
        std::vector<std::string> headers; ///< Each "Name: value", without a line end.
        std::string bindAddress;          ///< The local address that the request leaves from; empty for any.
        uint8_t options = 0;              ///< The client's own; "curl" has none.
    };

    virtual ~HttpClient() = default;

    // The operations stand in the order of the products' virtual tables. The one that the library does not call keeps
    // its place, and does nothing unless a product gives it a body.

    /// For the requests that follow. False when it is refused, and then they fail.
    virtual bool Configure(Config_t const& config) = 0;
    virtual void Reserved1() {}
    /// True when an answer arrived, whatever its HTTP status; `response` is then its body.
    virtual bool Send(std::string const& body, std::string& response) = 0;
    /// From any thread: the Send under way returns false soon, and every later one at once, Configure or not, so that
    /// an abort that comes just before a Send is not lost. An aborted client is of no further use. A product that
    /// cannot abort lets the request run to its time-outs.
    virtual void Abort() {}
};

} // namespace Vyr
