/*
 * Posts a body to one configured URL through libcurl and collects the answer in a string.
 * Configure builds the easy handle with its fixed options; Send lends it the body and the
 * response, and drives it through a multi handle, because that wait can be woken. Abort may thus
 * come from another thread, and shares just the atomic flag and the multi handle with the sender.
 */
#include <vyr/foundation/plugin/PluginEntry.h>
#include <vyr/tsio/srt/HttpClient.h>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string_view>

namespace Vyr {
namespace {

constexpr size_t MAX_RESPONSE_SIZE = 1 << 20;
constexpr uint64_t MAX_TIMEOUT = INT_MAX / 1000; ///< Seconds; libcurl refuses more.
constexpr int POLL_MS = 1000;                    ///< libcurl wakes sooner for its own time-outs.

/// A line end would begin a header, or a request, of the text's own making.
bool IsOneLine(std::string const& text)
{
    // The length is given so that the NUL counts as one of the characters sought.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos;
}

// Libcurl takes a count other than the size offered as a failure, so returning 0 ends the transfer
// once the response would pass the limit.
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
    // Starts from a fresh handle, so no option of an earlier configuration survives. After a
    // failure there is no handle, and Send returns false.
    bool Configure(Config_t const& config) override
    {
        m_Handle.reset(curl_easy_init());
        if (!m_Handle || !Apply(config))
            m_Handle.reset();
        return m_Handle != nullptr;
    }

    // True means that an HTTP response came in full, whatever its status code. Libcurl keeps
    // pointers to the body and the response and copies neither, so the handle is taken out of the
    // multi handle before returning.
    bool Send(std::string const& body, std::string& response) override
    {
        response.clear();
        if (!m_Handle || !m_Transfers || !Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) ||
            !Set(CURLOPT_POSTFIELDS, body.data()) || !Set(CURLOPT_WRITEDATA, &response) ||
            curl_multi_add_handle(m_Transfers.get(), m_Handle.get()) != CURLM_OK)
            return false;
        bool const answered = Perform();
        curl_multi_remove_handle(m_Transfers.get(), m_Handle.get());
        return answered;
    }

    void Abort() override
    {
        // The flag is set before the wake-up, so that the woken loop sees it. A wake-up that comes
        // between two polls ends the next one at once. Nothing here clears the flag, so later
        // calls to Send fail too.
        m_Aborted = true;
        if (m_Transfers)
            curl_multi_wakeup(m_Transfers.get());
    }

private:
    /// Runs the transfer that was added until it ends, or until Abort wakes the wait. An aborted name look-up is left
    /// to end on its own thread (CURLOPT_QUICK_EXIT), where removing the transfer would wait for it.
    bool Perform()
    {
        int running = 1;
        while (running > 0) {
            if (m_Aborted || curl_multi_perform(m_Transfers.get(), &running) != CURLM_OK)
                return false;
            // Skipped when nothing runs any more, as the wait would only delay the result.
            if (running > 0 && curl_multi_poll(m_Transfers.get(), nullptr, 0, POLL_MS, nullptr) != CURLM_OK)
                return false;
        }
        int left = 0;
        CURLMsg const* const message = curl_multi_info_read(m_Transfers.get(), &left);
        return !m_Aborted && message && message->msg == CURLMSG_DONE && message->data.result == CURLE_OK;
    }

    template <typename Value>
    bool Set(CURLoption option, Value value)
    {
        return curl_easy_setopt(m_Handle.get(), option, value) == CURLE_OK;
    }

    bool SetHeaders(std::vector<std::string> const& headers)
    {
        m_Headers.reset();
        for (auto const& header : headers) {
            // Appending returns the head of the list, which changes only for the first entry; on
            // failure the list so far stays with m_Headers.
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
        // Libcurl copies the strings given here, but not the header list, which m_Headers must
        // keep alive. Time-outs above 2147483 seconds are cut to that, and a total of 0 means no
        // limit.
        return Set(CURLOPT_URL, config.url.c_str()) && Set(CURLOPT_PORT, long{config.port}) &&
               Set(CURLOPT_PROTOCOLS_STR, "http,https") && Set(CURLOPT_FOLLOWLOCATION, 0L) &&
               Set(CURLOPT_SSL_VERIFYPEER, 1L) && Set(CURLOPT_SSL_VERIFYHOST, 2L) && Set(CURLOPT_NOSIGNAL, 1L) &&
               Set(CURLOPT_QUICK_EXIT, 1L) &&
               Set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min(config.connectTimeout, MAX_TIMEOUT))) &&
               Set(CURLOPT_TIMEOUT, static_cast<long>(std::min(config.totalTimeout, MAX_TIMEOUT))) &&
               Set(CURLOPT_FORBID_REUSE, 1L) && Set(CURLOPT_WRITEFUNCTION, &Append) && SetHeaders(config.headers);
    }

    // Declared before the handle that points to it, so it is destroyed after that.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> m_Headers{nullptr, curl_slist_free_all};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> m_Handle{nullptr, curl_easy_cleanup};
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> m_Transfers{curl_multi_init(), curl_multi_cleanup};
    std::atomic<bool> m_Aborted = false;
};

} // namespace
} // namespace Vyr

void InitializePlugin()
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
        Vyr::RegisterPluginProduct<Vyr::HttpClient, Vyr::CurlHttpClient>("curl");
}
