/*
 * Offers libavutil's DES and AES decryption as plug-in products, both from one template. Configure
 * checks and stores the key and the mode, and Decrypt refuses to work until that has succeeded.
 */
#include "Ciphers.h"

#include <vyr/ca/crypto/BlockCrypto.h>
#include <vyr/foundation/plugin/PluginFactory.h>

extern "C" {
#include <libavutil/aes.h>
#include <libavutil/des.h>
#include <libavutil/mem.h>
}

#include <array>
#include <climits>

namespace Vyr::Libav {
namespace {

/// The ciphers of libavutil differ only in the names of their three functions.
template <typename Product, auto ALLOCATE, auto INITIALIZE, auto CRYPT>
class BlockCipher final : public Product {
public:
    bool Configure(BlockCrypto::Config_t const& config) override
    {
        m_IsChained = config.mode == BlockCrypto::Mode_e::Cbc;
        // CBC needs an initialization vector of exactly one block. Of the other modes only ECB is
        // accepted, and its vector is ignored.
        bool const fitsMode = m_IsChained ? config.iv.size() == m_Iv.size() : config.mode == BlockCrypto::Mode_e::Ecb;
        bool const fitsKey = config.keyBits == Product::KEY_BITS && config.key.size() * 8 == config.keyBits;
        // A failure also disables a key that was set earlier.
        m_HasKey = m_Context && fitsMode && fitsKey &&
                   INITIALIZE(m_Context.get(), config.key.data(), Product::KEY_BITS, DECRYPT) == 0;
        if (m_HasKey && m_IsChained)
            std::copy(config.iv.begin(), config.iv.end(), m_Iv.begin());
        return m_HasKey;
    }

    bool Decrypt(ByteSlice& data) override
    {
        // Only whole blocks are accepted: with AES, 176 bytes are 11 blocks, and 188 are refused.
        // Empty data succeeds.
        if (!m_HasKey || data.size() % Product::BLOCK_SIZE != 0 || data.size() > INT_MAX)
            return false;
        // Working on a copy makes each call start from the configured vector.
        alignas(Product::BLOCK_SIZE) auto iv = m_Iv; // libavutil leaves the last block in it
        CRYPT(m_Context.get(), data.data(), data.data(), static_cast<int>(data.size() / Product::BLOCK_SIZE),
              m_IsChained ? iv.data() : nullptr, DECRYPT);
        return true;
    }

private:
    static constexpr int DECRYPT = 1;

    // Null when the allocation failed, which Configure then reports.
    std::unique_ptr<std::remove_pointer_t<decltype(ALLOCATE())>, void (*)(void*)> const m_Context{ALLOCATE(), av_free};
    std::array<uint8_t, Product::BLOCK_SIZE> m_Iv{};
    bool m_IsChained = false;
    bool m_HasKey = false;
};

} // namespace

void RegisterCiphers(char const* pluginName)
{
    RegisterPluginProduct<DesCrypto, BlockCipher<DesCrypto, av_des_alloc, av_des_init, av_des_crypt>>(pluginName);
    RegisterPluginProduct<AesCrypto, BlockCipher<AesCrypto, av_aes_alloc, av_aes_init, av_aes_crypt>>(pluginName);
}

} // namespace Vyr::Libav
