#include <vyr/ca/bissca/BissCaProcessor.h>

#include "ca/bissca/Failure.h"

#include <vyr/ca/crypto/RsaCrypto.h>
#include <vyr/ca/crypto/RsaKeyGenerator.h>
#include <vyr/ca/crypto/ShaCrypto.h>
#include <vyr/foundation/plugin/Base64Crypto.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr uint32_t RSA_KEY_BITS = 8 * BissCaEmm::SESSION_DATA_SIZE;

RsaCrypto::RsaConfig_t ForDecrypting(ByteSlice const& privateKey)
{
    using enum RsaCrypto::Parameter_e;
    return {.padding = RsaCrypto::Padding_e::Oaep,
            .digest = RsaCrypto::Digest_e::Sha256,
            .purpose = RsaCrypto::Purpose_e::Decrypt,
            .key = privateKey,
            .parameters = {Padding, OaepDigest, Mgf1Digest}};
}

} // namespace

BissCaProcessor::BissCaProcessor()
    : m_KeyGenerator(CreatePluginProduct<RsaKeyGenerator>("dopenssl")),
      m_Rsa(CreatePluginProduct<RsaCrypto>("openssl")),
      m_Base64(CreatePluginProduct<Base64Crypto>("openssl")),
      m_Sha(CreatePluginProduct<ShaCrypto>("openssl"))
{}

BissCaProcessor::~BissCaProcessor() = default;

bool BissCaProcessor::Configure(Config_t const& config)
{
    Failure const fail{__func__};
    std::lock_guard const lock(m_Mutex);
    if (config == m_Config)
        return true;

    ByteSlice const givenKey = config.rsaKey.Clone();
    RsaKeyGenerator::RsaKeyPair_t pair;
    if (config.keySource == KeySource_e::Seed) {
        if (!m_KeyGenerator || !m_KeyGenerator->SetKeySize(RSA_KEY_BITS) ||
            !m_KeyGenerator->Generate(config.seed, pair))
            return fail("Failed to generate key.");
    } else {
        pair.privateKey = givenKey;
        if (!m_Rsa || !m_Rsa->Configure({.purpose = RsaCrypto::Purpose_e::ExportPublicKey, .key = givenKey}))
            return fail("Failed to configure rsa.");
        if (!m_Rsa->GetPublicKey(pair.publicKey))
            return fail("Failed to get public key.");
    }

    m_PrivateKey = pair.privateKey;
    m_PublicKey = pair.publicKey;
    m_Config = Config_t{config.keySource, givenKey, config.seed};
    m_Decryptions.clear();
    return true;
}

template <typename Message>
void BissCaProcessor::Keep(Store<Message>& store, Message message)
{
    std::lock_guard const lock(m_Mutex);
    uint16_t const sessionId = message.GetEntitlementSessionId();
    store[sessionId] = {std::move(message), ++m_MessageCount};
    if (store.size() > MAX_SESSIONS)
        store.erase(std::ranges::min_element(store, {}, [](auto const& entry) { return entry.second.serial; }));
}

void BissCaProcessor::PutEmm(SectionList const& sections)
{
    std::vector<Section> present;
    for (size_t i = 0; i < sections.GetSectionCount(); ++i)
        if (auto const section = sections.GetSection(i))
            present.push_back(*section);

    BissCaEmm emm;
    if (present.size() == sections.GetSectionCount() && emm.Parse(present))
        Keep(m_Emms, std::move(emm));
    else
        Failure{__func__}("Failed to parse emm.");
}

void BissCaProcessor::PutEcm(Section const& section)
{
    BissCaEcm ecm;
    if (ecm.Parse(section))
        Keep(m_Ecms, std::move(ecm));
    else
        Failure{__func__}("Failed to parse ecm.");
}

void BissCaProcessor::ClearEcm()
{
    std::lock_guard const lock(m_Mutex);
    m_Ecms.clear();
}

void BissCaProcessor::Clear()
{
    std::lock_guard const lock(m_Mutex);
    m_Ecms.clear();
    m_Emms.clear();
    m_Decryptions.clear();
}

bool BissCaProcessor::Process(Decrypters& decrypters, SessionWords& words)
{
    Failure const fail{__func__};
    std::lock_guard const lock(m_Mutex);
    if (m_Ecms.empty() || m_Emms.empty())
        return fail("Ecm or Emm is empty.");

    std::erase_if(m_Decryptions, [&](auto const& entry) { return !m_Emms.contains(entry.first); });
    for (auto const& [sessionId, ecm] : m_Ecms) {
        auto const emm = m_Emms.find(sessionId);
        SessionKeys keys;
        if (emm == m_Emms.end() || !GetSessionKey(emm->second.message, keys))
            continue;
        auto& decrypter = decrypters[sessionId] = CreatePluginProduct<AesCrypto>("ffmpeg");
        if (SessionWord_t word; GetSessionWord(decrypter, ecm.message, keys, word))
            words[sessionId] = word;
    }
    return !words.empty() || fail("Sw list is empty.");
}

bool BissCaProcessor::GetEnSession(BissCaEmm const& emm, BissCaEmm::EncryptedSession_t& session)
{
    Failure const fail{__func__};
    ByteSlice publicKey;
    if (!m_Base64 || !m_Base64->Decode(m_PublicKey, publicKey, false))
        return fail("Failed to decode base64.");
    ByteSlice digest;
    if (!m_Sha || !m_Sha->Sha256(publicKey, digest))
        return fail("Failed to encrypt sha256.");

    auto const& sessions = emm.GetEncryptedSessions();
    auto const own =
        std::ranges::find(sessions, digest.Sub(0, BissCaEmm::EKID_SIZE), &BissCaEmm::EncryptedSession_t::ekid);
    if (own == sessions.end())
        return fail("Failed to find correct ekid.");
    session = *own;
    return true;
}

bool BissCaProcessor::GetSessionKey(BissCaEmm const& emm, SessionKeys& keys)
{
    Failure const fail{__func__};
    BissCaEmm::EncryptedSession_t session;
    if (!GetEnSession(emm, session))
        return false;

    Decryption_t& decryption = m_Decryptions[emm.GetEntitlementSessionId()];
    if (decryption.block != session.data) {
        if (!m_Rsa || !m_Rsa->Configure(ForDecrypting(m_PrivateKey)))
            return fail("Failed to configure rsa.");
        decryption = {.block = session.data.Clone()};
        if (ByteSlice plaintext; m_Rsa->Decrypt(session.data, plaintext))
            decryption.plaintext = plaintext;
    }
    if (!decryption.plaintext)
        return fail("Failed to decrypt rsa.");

    EmmSessionData sessionData;
    if (!sessionData.Parse(*decryption.plaintext))
        return fail("Failed to parse session data.");
    keys = sessionData.GetSessionKeyData();
    return true;
}

bool BissCaProcessor::GetSessionWord(std::unique_ptr<AesCrypto>& decrypter, BissCaEcm const& ecm,
                                     SessionKeys const& keys, SessionWord_t& word)
{
    Failure const fail{__func__};
    auto const key = std::ranges::find(keys, ecm.GetSessionKeyParity(), &EmmSessionData::SessionKeyData_t::parity);
    if (key == keys.end())
        return fail("Failed to find session key of parity %d.", ecm.GetSessionKeyParity());
    if (!decrypter ||
        !decrypter->Configure({AesCrypto::KEY_BITS, key->key, ecm.GetEncSessionWordIv(), AesCrypto::Mode_e::Cbc}))
        return fail("Failed to configure aes.");

    word = {ecm.GetEncSessionWordEven().Clone(), ecm.GetEncSessionWordOdd().Clone()};
    return (decrypter->Decrypt(word.odd) && decrypter->Decrypt(word.even)) || fail("Failed to decrypt aes.");
}

} // namespace Vyr
