// Receivers are entitled by their public keys, so the way from a seed to its primes must never change. That is why it
// is laid down here and not left to OpenSSL's own generator, which differs from version to version:
//
//  - the stream is SHA-256(seed || 0), SHA-256(seed || 1) and so on, with a 64-bit big-endian counter;
//  - a candidate is the next half key size of it, big-endian, with the two highest bits and the lowest bit set;
//  - p and q are the first two candidates that are prime and not 1 modulo e = 65537.

#include "plugins/common/openssl/Keys.h"

#include <vyr/ca/crypto/RsaKeyGenerator.h>
#include <vyr/foundation/plugin/PluginEntry.h>

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <vector>

namespace Vyr::OpenSsl {
namespace {

using Number = Handle<BIGNUM, BN_clear_free>;

constexpr BN_ULONG PUBLIC_EXPONENT = 65537;
constexpr uint32_t MIN_KEY_BITS = 1024;
constexpr uint32_t MAX_KEY_BITS = 8192;
/// Each prime takes whole digests.
constexpr uint32_t KEY_BITS_STEP = 2 * 8 * SHA256_DIGEST_LENGTH;

// Hands out the primes of one seed in a fixed order. The counter runs on across candidates and
// calls, so the second prime comes from digests that the first search has not used.
class PrimeStream {
public:
    // The message is the seed with room for the eight counter bytes behind it. The prime size must
    // be a multiple of 256 bits, since whole digests are written into the candidate; HasValidSize
    // sees to that.
    PrimeStream(std::string const& seed, uint32_t primeBits)
        : m_Message(seed.begin(), seed.end()), m_Candidate(primeBits / 8)
    {
        m_Message.resize(seed.size() + sizeof m_Counter);
    }

    /// Null when OpenSSL fails.
    Number Next(BN_CTX* context)
    {
        while (Number candidate = NextCandidate()) {
            // Such a prime would make e a divisor of p - 1, and e would have no inverse for the
            // private exponent.
            if (BN_mod_word(candidate.get(), PUBLIC_EXPONENT) == 1)
                continue;
            int const verdict = BN_check_prime(candidate.get(), context, nullptr);
            // A negative verdict is an error and not a composite. Going on to the next candidate
            // would yield a different key for the same seed, so the search ends instead.
            if (verdict != 0)
                return verdict > 0 ? std::move(candidate) : nullptr;
        }
        return nullptr;
    }

private:
    Number NextCandidate()
    {
        for (size_t offset = 0; offset < m_Candidate.size(); offset += SHA256_DIGEST_LENGTH) {
            // Overwrites the counter bytes alone. For a 2048-bit key a candidate is 128 bytes, so
            // it takes four counter values.
            StoreBe64(&m_Message[m_Message.size() - sizeof m_Counter], m_Counter++);
            if (SHA256(m_Message.data(), m_Message.size(), &m_Candidate[offset]) == nullptr)
                return nullptr;
        }
        // With both top bits set each prime is at least three quarters of its range, so the
        // product is at least 9/16 of its own and has the full key size. The lowest bit makes the
        // candidate odd.
        m_Candidate.front() |= 0xC0;
        m_Candidate.back() |= 0x01;
        Number candidate(BN_bin2bn(m_Candidate.data(), static_cast<int>(m_Candidate.size()), nullptr));
        if (candidate)
            BN_set_flags(candidate.get(), BN_FLG_CONSTTIME);
        return candidate;
    }

    std::vector<unsigned char> m_Message;
    std::vector<unsigned char> m_Candidate;
    uint64_t m_Counter = 0;
};

// Builds an RSA key pair from named numbers; null when a step fails. The numbers must live until
// the builder has been turned into parameters.
Key ImportKey(std::initializer_list<std::pair<char const*, BIGNUM const*>> numbers)
{
    Handle<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> const builder(OSSL_PARAM_BLD_new());
    for (auto const& [name, number] : numbers)
        if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), name, number))
            return nullptr;
    Handle<OSSL_PARAM, OSSL_PARAM_free> const parameters(OSSL_PARAM_BLD_to_param(builder.get()));
    KeyContext const context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (parameters && context && EVP_PKEY_fromdata_init(context.get()) > 0)
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, parameters.get());
    // The pointer is still null if the import failed or was not tried, so the result is null as
    // well.
    return Key(key);
}

// RFC 8017, 3.1 and 3.2, whose names these are.
Key MakeKey(BIGNUM const* p, BIGNUM const* q, BN_CTX* context)
{
    std::vector<Number> numbers;
    // The vector owns the numbers. The plain pointers stay valid while it grows, because just the
    // handles move. Failed allocations are caught in the loop below, before first use.
    auto const make = [&] { return numbers.emplace_back(BN_secure_new()).get(); };
    BIGNUM *const n = make(), *const e = make(), *const d = make();
    BIGNUM *const dP = make(), *const dQ = make(), *const qInv = make();
    BIGNUM *const pLess1 = make(), *const qLess1 = make(), *const gcd = make(), *const lambda = make();
    for (Number const& number : numbers) {
        if (!number)
            return nullptr;
        BN_set_flags(number.get(), BN_FLG_CONSTTIME);
    }

    // The steps build on each other, and the first failure ends the chain. Lambda is the least
    // common multiple of p - 1 and q - 1; dividing by the gcd first leaves no remainder. With p =
    // 11 and q = 17, n is 187, the gcd 2 and lambda 80, so d is 33, dP 3, dQ 1 and qInv 2.
    bool const ok = BN_mul(n, p, q, context) && BN_set_word(e, PUBLIC_EXPONENT) && BN_sub(pLess1, p, BN_value_one()) &&
                    BN_sub(qLess1, q, BN_value_one()) && BN_gcd(gcd, pLess1, qLess1, context) &&
                    BN_div(lambda, nullptr, pLess1, gcd, context) && BN_mul(lambda, lambda, qLess1, context) &&
                    BN_mod_inverse(d, e, lambda, context) && BN_mod(dP, d, pLess1, context) &&
                    BN_mod(dQ, d, qLess1, context) && BN_mod_inverse(qInv, q, p, context);
    if (!ok)
        return nullptr;
    return ImportKey({{OSSL_PKEY_PARAM_RSA_N, n},
                      {OSSL_PKEY_PARAM_RSA_E, e},
                      {OSSL_PKEY_PARAM_RSA_D, d},
                      {OSSL_PKEY_PARAM_RSA_FACTOR1, p},
                      {OSSL_PKEY_PARAM_RSA_FACTOR2, q},
                      {OSSL_PKEY_PARAM_RSA_EXPONENT1, dP},
                      {OSSL_PKEY_PARAM_RSA_EXPONENT2, dQ},
                      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qInv}});
}

bool ExportPrivateKey(EVP_PKEY const& key, ByteSlice& pem)
{
    // A secure-memory BIO keeps the encoded key in OpenSSL's secure heap, where one is set up. No
    // cipher is passed, so the PEM text is unencrypted.
    Handle<BIO, BIO_free> const memory(BIO_new(BIO_s_secmem()));
    if (!memory || !PEM_write_bio_PrivateKey(memory.get(), &key, nullptr, nullptr, 0, nullptr, nullptr))
        return false;
    pem = ByteSlice(BIO_ctrl_pending(memory.get()));
    return BIO_read(memory.get(), pem.data(), static_cast<int>(pem.size())) > 0;
}

class SeededKeyGenerator final : public RsaKeyGenerator {
public:
    // The size is stored even when it is refused; Generate then fails until a valid one is set.
    bool SetKeySize(uint32_t bits) override
    {
        m_KeyBits = bits;
        return HasValidSize();
    }

    bool Generate(std::string const& seed, RsaKeyPair_t& pair) override
    {
        // Declared first, so that it also covers errors raised while the other objects are
        // released.
        ErrorScope const errors;
        Handle<BN_CTX, BN_CTX_free> const context(BN_CTX_secure_new());
        if (!HasValidSize() || !context)
            return false;
        PrimeStream primes(seed, m_KeyBits / 2);
        // The order matters: p must be drawn before q, or the two would change places in the
        // exported key.
        Number const p = primes.Next(context.get());
        Number const q = primes.Next(context.get());
        Key const key = p && q ? MakeKey(p.get(), q.get(), context.get()) : nullptr;
        return key && ExportPrivateKey(*key, pair.privateKey) && ExportPublicKey(*key, pair.publicKey);
    }

private:
    bool HasValidSize() const
    {
        // The step is 512 bits, so 1024, 1536 and 2048 pass, while 3000 does not.
        return m_KeyBits >= MIN_KEY_BITS && m_KeyBits <= MAX_KEY_BITS && m_KeyBits % KEY_BITS_STEP == 0;
    }

    uint32_t m_KeyBits = 2048;
};

} // namespace
} // namespace Vyr::OpenSsl

void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Vyr::RsaKeyGenerator, Vyr::OpenSsl::SeededKeyGenerator>("dopenssl");
}
