#pragma once

#include <vyr/Export.h>
#include <vyr/ca/bissca/BissCaEcm.h>
#include <vyr/ca/bissca/BissCaEmm.h>
#include <vyr/ca/bissca/EmmSessionData.h>
#include <vyr/ca/crypto/BlockCrypto.h>
#include <vyr/ts/section/SectionList.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Vyr {

class Base64Crypto;
class RsaCrypto;
class RsaKeyGenerator;
class ShaCrypto;

/// The receiver's side of BISS-CA key delivery: its RSA key opens the EMM, whose session key opens the ECM, which
/// holds the session words.
///
/// Thread-safe. It keeps none of the caller's buffers, and logs every failure. Needs the plug-ins "openssl" and
/// "ffmpeg", and "dopenssl" for a key from a seed.
class VYR_API BissCaProcessor {
public:
    /// Any other value counts as Given.
    enum class KeySource_e : uint32_t { Given, Seed };
    enum class Parity_e { Even, Odd };

    struct Config_t {
        KeySource_e keySource = KeySource_e::Given;
        ByteSlice rsaKey; ///< a private key of 2048 bits: PEM or DER, PKCS #1 or PKCS #8
        std::string seed; ///< see RsaKeyGenerator

        bool operator==(Config_t const&) const = default;
    };

    struct SessionWord_t {
        ByteSlice even;
        ByteSlice odd;
    };

    /// Both by entitlement session id.
    using Decrypters = std::map<unsigned short, std::unique_ptr<AesCrypto>>;
    using SessionWords = std::map<unsigned short, SessionWord_t>;

    /// So many ECMs are kept, and as many EMMs. One more displaces that of the session silent for longest.
    static constexpr size_t MAX_SESSIONS = 256;

    BissCaProcessor();
    ~BissCaProcessor();

    /// Does nothing for the configuration in force. After a failure the previous key stays.
    bool Configure(Config_t const& config);

    /// Each replaces the message of its entitlement session, unless it is damaged.
    void PutEmm(SectionList const& sections);
    void PutEcm(Section const& section);
    void ClearEcm();
    /// Forgets ECMs and EMMs.
    void Clear();

    /// Gives a new decrypter to each session that has an ECM and whose EMM opens, and stores the session's words if
    /// the ECM opens too. False when `words` ends up empty. An EMM entry that was seen last time costs no RSA.
    bool Process(Decrypters& decrypters, SessionWords& words);

private:
    using SessionKeys = std::vector<EmmSessionData::SessionKeyData_t>;

    template <typename Message>
    struct Received_t {
        Message message;
        uint64_t serial = 0;
    };
    template <typename Message>
    using Store = std::map<unsigned short, Received_t<Message>>;

    struct Decryption_t {
        ByteSlice block;
        std::optional<ByteSlice> plaintext; ///< none when it failed
    };

    template <typename Message>
    void Keep(Store<Message>& store, Message message);
    bool GetEnSession(BissCaEmm const& emm, BissCaEmm::EncryptedSession_t& session);
    bool GetSessionKey(BissCaEmm const& emm, SessionKeys& keys);
    static bool GetSessionWord(std::unique_ptr<AesCrypto>& decrypter, BissCaEcm const& ecm, SessionKeys const& keys,
                               SessionWord_t& word);

    std::mutex m_Mutex; ///< Guards all below.
    Store<BissCaEmm> m_Emms;
    Store<BissCaEcm> m_Ecms;
    uint64_t m_MessageCount = 0;
    /// The latest use of the private key for each entitlement session whose EMM is held.
    std::map<unsigned short, Decryption_t> m_Decryptions;

    std::optional<Config_t> m_Config;
    ByteSlice m_PublicKey;
    ByteSlice m_PrivateKey;

    std::unique_ptr<RsaKeyGenerator> const m_KeyGenerator;
    std::unique_ptr<RsaCrypto> const m_Rsa;
    std::unique_ptr<Base64Crypto> const m_Base64;
    std::unique_ptr<ShaCrypto> const m_Sha;
};

} // namespace Vyr
