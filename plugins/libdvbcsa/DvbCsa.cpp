/*
 * Decrypts DVB-CSA payloads in place with libdvbcsa. SetControlWord must succeed before Decrypt
 * can.
 */
#include <vyr/ca/crypto/DvbCsaCrypto.h>
#include <vyr/foundation/plugin/PluginEntry.h>
#include <vyr/ts/packet/TsPacket.h>

extern "C" {
#include <dvbcsa/dvbcsa.h>
}

namespace Vyr {
namespace {

class DvbCsa final : public DvbCsaCrypto {
public:
    bool SetControlWord(ByteSlice const& controlWord) override
    {
        // A control word of the wrong size also drops the former key, so Decrypt fails until a
        // valid one is set.
        m_Key.reset(controlWord.size() == CONTROL_WORD_SIZE ? dvbcsa_key_alloc() : nullptr);
        if (m_Key)
            dvbcsa_key_set(controlWord.data(), m_Key.get());
        return m_Key != nullptr;
    }

    bool Decrypt(ByteSlice& payload, uint64_t length) override
    {
        // The length may be less than the payload, but not more than it or a packet holds.
        if (!m_Key || length > std::min(payload.size(), TsPacket::MAX_PAYLOAD_SIZE))
            return false;
        dvbcsa_decrypt(m_Key.get(), payload.data(), static_cast<unsigned>(length));
        return true;
    }

private:
    std::unique_ptr<dvbcsa_key_t, void (*)(dvbcsa_key_t*)> m_Key{nullptr, dvbcsa_key_free};
};

} // namespace
} // namespace Vyr

void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Vyr::DvbCsaCrypto, Vyr::DvbCsa>("libdvbcsa");
}
