#include <vyr/foundation/plugin/PluginEntry.h>
#include <vyr/tsio/srt/HttpClient.h>

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string_view>

namespace Vyr {
namespace {

constexpr size_t MAX_RESPONSE_SIZE = 1 << 20;
constexpr uint64_t MAX_TIMEOUT = INT_MAX / 1000; ///< Seconds; libcurl refuses more.

/// A line end would begin a header, or a request, of the text's own making.
bool IsOneLine(std::string const& text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos;
}

size_t Append(char* data, size_t, size_t size, void* destination)
{
    auto& response = *static_cast<std::string*>(destination);
    if (response.size() + size > MAX_RESPONSE_SIZE)
        return 0;
    response.append(data, size);
    return size;
}

/// Speaks HTTP and HTTPS, checks certificates, and follows no redirect: the request holds secrets.
class CurlHttpClient final : public HttpClient {
public:
    bool Configure(Config_t const& config) override
    {
        m_Handle.reset(curl_easy_init());
        if (!m_Handle || !Apply(config))
            m_Handle.reset();
        return m_Handle != nullptr;
    }

    bool Send(std::string const& body, std::string& response) override
    {
        response.clear();
        return m_Handle && Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) &&
               Set(CURLOPT_POSTFIELDS, body.data()) && Set(CURLOPT_WRITEDATA, &response) &&
               curl_easy_perform(m_Handle.get()) == CURLE_OK;
    }

private:
    template <typename Value>
    bool Set(CURLoption option, Value value)
    {
        return curl_easy_setopt(m_Handle.get(), option, value) == CURLE_OK;
    }

    bool SetHeaders(std::vector<std::string> const& headers)
    {
        m_Headers.reset();
        for (auto const& header : headers) {
            curl_slist* const list = IsOneLine(header) ? curl_slist_append(m_Headers.get(), header.c_str()) : nullptr;
            if (!list)
                return false;
            if (!m_Headers)
                m_Headers.reset(list);
        }
        return Set(CURLOPT_HTTPHEADER, m_Headers.get());
    }

    bool Apply(Config_t const& config)
    {
        if (config.url.empty() || !IsOneLine(config.url))
            return false;
        if (!config.bindAddress.empty() && !Set(CURLOPT_INTERFACE, config.bindAddress.c_str()))
            return false;
        return Set(CURLOPT_URL, config.url.c_str()) && Set(CURLOPT_PORT, long{config.port}) &&
               Set(CURLOPT_PROTOCOLS_STR, "http,https") && Set(CURLOPT_FOLLOWLOCATION, 0L) &&
               Set(CURLOPT_SSL_VERIFYPEER, 1L) && Set(CURLOPT_SSL_VERIFYHOST, 2L) && Set(CURLOPT_NOSIGNAL, 1L) &&
               Set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min(config.connectTimeout, MAX_TIMEOUT))) &&
               Set(CURLOPT_TIMEOUT, static_cast<long>(std::min(config.totalTimeout, MAX_TIMEOUT))) &&
               Set(CURLOPT_FORBID_REUSE, 1L) && Set(CURLOPT_WRITEFUNCTION, &Append) && SetHeaders(config.headers);
    }

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> m_Headers{nullptr, curl_slist_free_all};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> m_Handle{nullptr, curl_easy_cleanup};
};

} // namespace
} // namespace Vyr

void InitializePlugin()
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
        Vyr::RegisterPluginProduct<Vyr::HttpClient, Vyr::CurlHttpClient>("curl");
}
