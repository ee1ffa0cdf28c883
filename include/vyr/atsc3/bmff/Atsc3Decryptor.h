#pragma once

#include <qen/Functor.h>
#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <map>
#include <string>
#include <vector>

namespace Vyr {

struct DecryptionSubsample_t {
    uint16_t clearBytes = 0;
    uint32_t protectedBytes = 0;
};

/// How one sample is protected (ISO/IEC 23001-7). The values come from the broadcast: the subsamples need not add up
/// to the sample.
struct DecryptionSample_t {
    std::vector<unsigned char> iv;                 ///< 16 bytes, or none
    std::vector<DecryptionSubsample_t> subsamples; ///< none when the whole sample is protected
};

/// A content decryption module, the product of the plug-in "widevine", which its licensee supplies.
///
/// Decrypt and GetRemainingLicenseTime are called on the media thread, while another thread provisions and works on
/// sessions: a sample may arrive for a session that has just been closed.
class VYR_API Atsc3Decryptor {
public:
    struct DescramblingStatus_t {
        static constexpr uint32_t LICENSE_NONE = 0;
        /// No licence is requested or renewed for a stream in this state. Other values are the decryptor's own.
        static constexpr uint32_t LICENSE_ON_HOLD = 2;

        bool scrambled = false;
        uint32_t licenseStatus = LICENSE_NONE;
        bool licensed = false;
        bool keyUsable = false;
        /// The stream's latest sample was decrypted; set by the container.
        bool descrambled = false;

        bool operator==(DescramblingStatus_t const&) const = default;
    };

    /// Passed from the host to the decryptor unread.
    struct CdmClientInfo_t {
        std::string productName;
        std::string companyName;
        std::string deviceName;
        std::string modelName;
        std::string architecture;
        std::string buildInfo;
    };

    using StatusListener = Qen::CFunctor<void(std::string const& session, DescramblingStatus_t const&)>;

    virtual ~Atsc3Decryptor() = default;

    // The operations stand in the order of the products' virtual tables. Those that the library does not call keep
    // their places, and do nothing unless a product gives them a body.

    virtual void Provision() = 0;
    virtual bool IsProvisioned() = 0;
    virtual void Reserved1() {}

    virtual bool OpenSession(std::string& session) = 0;
    /// Reports the session's status before it returns; a session that is not licensed by then is closed.
    virtual bool RequestLicense(std::string const& session, std::string const& pssh, std::string const& url) = 0;
    /// `output` has the sample's size.
    virtual bool Decrypt(std::string const& session, DecryptionSample_t const& protection,
                         std::vector<unsigned char> const& keyId, ByteSlice const& sample, bool isVideo,
                         ByteSlice& output) = 0;
    virtual void CloseSession(std::string const& session) = 0;
    virtual void Reserved2() {}
    virtual void Reserved3() {}

    /// Follows the four settings.
    virtual void Initialize() = 0;
    /// The three strings with which the device certificate is obtained.
    virtual void SetCertServerUrl(std::string const& url) = 0;
    virtual void SetCertUser(std::string const& user) = 0;
    virtual void SetCertPassword(std::string const& password) = 0;
    virtual bool GetRemainingLicenseTime(std::string const& session, int64_t& milliseconds) = 0;

    /// Reports may come from any thread; none is under way once the destructor has returned.
    virtual void SubscribeStatus(StatusListener const& listener) = 0;
    virtual void UnsubscribeStatus(StatusListener const& listener) = 0;
    virtual void SetClientInfo(CdmClientInfo_t const& info) = 0;
};

/// By serviceId and stream id.
using DescramblingStatusMap = std::map<std::string, std::map<unsigned int, Atsc3Decryptor::DescramblingStatus_t>>;
using DescramblingStatusListener = Qen::CFunctor<void(bool isProvisioned, DescramblingStatusMap const&)>;

} // namespace Vyr
