// BISS-CA: ECM and EMM sections, the session data behind RSA, and packets descrambled with whatever words result.

#include "fuzz/common/Harness.h"
#include "support/Slices.h"

#include <vyr/ca/biss/Biss2Descrambler.h>
#include <vyr/ca/crypto/RsaKeyGenerator.h>
#include <vyr/foundation/plugin/Base64Crypto.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

namespace Vyr::Fuzz {
namespace {

// Plays a sender of BISS-CA entitlements against one receiver, then descrambles packets with it.
// HeadEnd and the receiver derive their RSA key from the same KEY_SEED, which is what lets session
// data encrypted by the one be decrypted by the other. Both live as long as the process, so Run
// clears the receiver before it replays the records of an input. EMM sections gather in a list
// until a record completes the table.
enum Action {
    PUT_ECM, ///< Sections have their length and CRC repaired.
    PUT_EMM,
    ADD_EMM_SECTION, ///< To go before the section of the next PUT_EMM.
    ENTITLE,         ///< Session data, which is encrypted for the receiver and sent in an EMM.
    PUT_DAMAGED_SECTION,
    DESCRAMBLE,
    ACTION_COUNT,
};

// The seeds carry the same number as the table_id_extension of their sections.
constexpr uint16_t SESSION = 0x1234;
constexpr char EMM_HEADER[] = "81 b000 1234 c1 00 00 0001 81 0ff000";
constexpr char KEY_SEED[] = "the receiver under test";
// OAEP takes two hashes and two bytes from the modulus: 256 - 2 * 32 - 2 = 190.
constexpr size_t MAX_SESSION_DATA_SIZE = 190; // RSA-2048 with OAEP and SHA-256

class HeadEnd {
public:
    HeadEnd()
    {
        RsaKeyGenerator::RsaKeyPair_t pair;
        ByteSlice der;
        auto const generator = CreatePluginProduct<RsaKeyGenerator>("dopenssl");
        if (!generator->SetKeySize(2048) || !generator->Generate(KEY_SEED, pair) ||
            !CreatePluginProduct<Base64Crypto>("openssl")->Decode(pair.publicKey, der, false))
            std::abort();
        // The receiver's identifier in an EMM is the beginning of the hash over the DER form of
        // the public key.
        SHA256(der.data(), der.size(), m_KeyId.data());
        m_KeyId.resize(BissCaEmm::EKID_SIZE);

        // d2i_PUBKEY moves the pointer it is given, hence the copy.
        unsigned char const* position = der.data();
        EVP_PKEY* const key = d2i_PUBKEY(nullptr, &position, long(der.size()));
        // The context takes a reference of its own, so the key can be released right after.
        m_Context.reset(EVP_PKEY_CTX_new(key, nullptr));
        EVP_PKEY_free(key);
        // Padding and digest can only be set once the operation is initialized.
        EVP_PKEY_encrypt_init(m_Context.get());
        EVP_PKEY_CTX_set_rsa_padding(m_Context.get(), RSA_PKCS1_OAEP_PADDING);
        EVP_PKEY_CTX_set_rsa_oaep_md(m_Context.get(), EVP_sha256());
    }

    // Session data beyond 190 bytes is cut off, since the encryption would fail and abort the
    // process. OAEP is randomized, so equal session data gives a different block each time. The
    // zeros at the end leave room for the CRC, which Repaired fills in.
    Bytes MakeEmm(ByteView sessionData) const
    {
        Bytes block(BissCaEmm::SESSION_DATA_SIZE);
        size_t size = block.size();
        if (EVP_PKEY_encrypt(m_Context.get(), block.data(), &size, sessionData.data(),
                             std::min(sessionData.size(), MAX_SESSION_DATA_SIZE)) != 1)
            std::abort();
        return Join({FromHex(EMM_HEADER), m_KeyId, block, Bytes(Section::CRC_SIZE)});
    }

private:
    // Starts at the full digest size because the constructor hashes straight into it and then
    // shortens it.
    Bytes m_KeyId = Bytes(SHA256_DIGEST_LENGTH);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> m_Context{nullptr, EVP_PKEY_CTX_free};
};

Section Repaired(ByteView bytes)
{
    return {ToSlice(RepairSection(bytes)), false};
}

void AddSection(SectionList& table, Section const& section)
{
    // The list is enlarged first and the new last slot filled; if it can't grow, the section is
    // dropped.
    if (table.SetSectionCount(table.GetSectionCount() + 1))
        table.SetSection(table.GetSectionCount() - 1, section);
}

} // namespace

void Run(ByteView input, FakeClock&)
{
    // Making the key takes too long to do it for each input.
    static HeadEnd const headEnd;
    static Biss2Descrambler& receiver = []() -> Biss2Descrambler& {
        static Biss2Descrambler descrambler;
        descrambler.Configure({.mode = Biss2Descrambler::Mode_e::BissCa,
                               .ca = {.keySource = BissCaProcessor::KeySource_e::Seed, .seed = KEY_SEED}});
        return descrambler;
    }();
    receiver.Clear();

    SectionList emm;
    auto const putEmm = [&](Section const& last) {
        AddSection(emm, last);
        // The exchange leaves an empty list, so the next EMM starts afresh. Sections still waiting
        // when the input ends are never put.
        receiver.PutEmm(std::exchange(emm, {}));
    };
    for (Record const& record : SplitRecords(input)) {
        switch (ActionOf<Action>(record)) {
        case PUT_ECM: receiver.PutEcm(Repaired(record.data)); break;
        case PUT_EMM: putEmm(Repaired(record.data)); break;
        case ADD_EMM_SECTION: AddSection(emm, Repaired(record.data)); break;
        case ENTITLE: putEmm(Repaired(headEnd.MakeEmm(record.data))); break;
        case PUT_DAMAGED_SECTION:
            // The same bytes are tried as an ECM and as the last section of an EMM.
            receiver.PutEcm({record.data, false});
            putEmm({record.data, false});
            break;
        default:
            Bytes packet = ToBytes(record.data);
            // Short records are filled up with zeros and long ones cut to one packet.
            packet.resize(TsPacket::SIZE);
            Touch(receiver.DescramblePacket(TsPacket(ToSlice(packet)), SESSION).GetData());
        }
    }
}

Seeds MakeSeeds()
{
    Seeds seeds(2);
    // The lengths fit the data: 0x29 is 3 + 2 * (3 + 16) = 41, and each 0x11 is one byte and a
    // 16-byte word.
    AddRecord(seeds[0], ENTITLE, Join({FromHex("f029 8201ff 811100"), RandomBytes(16), FromHex("811101"), Bytes(16)}));
    AddRecord(seeds[1], ADD_EMM_SECTION, Join({FromHex("81 b000 1234 c1 00 01 0001 81 1ff002 aa00"), Bytes(268)}));
    AddRecord(seeds[1], PUT_EMM, Join({FromHex("81 b000 1234 c1 01 01 0001 81 1ff000 f003 aa0101"), Bytes(268)}));
    for (Bytes& seed : seeds) {
        AddRecord(seed, PUT_ECM, Join({FromHex("80 b000 1234 c1 00 00 0001 1003 aa01bb 80"), RandomBytes(48 + 4)}));
        // Scrambled with the even word, 184 bytes of payload; the next has the odd word and an
        // adaptation field of 7 + 1 bytes, which leaves 176, a multiple of 16.
        AddRecord(seed, DESCRAMBLE, FromHex("47 0100 90"));
        AddRecord(seed, DESCRAMBLE, FromHex("47 0100 f1 07"));
    }
    return seeds;
}

} // namespace Vyr::Fuzz
