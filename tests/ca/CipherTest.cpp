/*
 * Tests the ciphers, digests and key generator that the plug-ins provide, with the openssl
 * command, a published vector and a fixed digest as references. Products come from
 * CreatePluginProduct, return their results through reference arguments and report success as a
 * bool. The AES and RSA tests try bad configurations after a good one, so a key that survives a
 * refusal would be noticed.
 */
#include "Scrambling.h"

#include <vyr/ca/crypto/BlockCrypto.h>
#include <vyr/ca/crypto/RsaCrypto.h>
#include <vyr/ca/crypto/RsaKeyGenerator.h>
#include <vyr/ca/crypto/ShaCrypto.h>
#include <vyr/foundation/plugin/Base64Crypto.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

// Names the parameters without giving values for them, so the defaults of RsaConfig_t must agree
// with EncryptRsa, which uses OAEP with SHA-256 for both digests.
RsaCrypto::RsaConfig_t Decrypting(ByteView key, std::string const& label = "")
{
    using enum RsaCrypto::Parameter_e;
    return {.key = ToSlice(key), .label = label, .parameters = {Padding, OaepDigest, Mgf1Digest}};
}

TEST(Base64Crypto, DecodesWithOrWithoutLineBreaksAndRefusesAllElse)
{
    auto const base64 = CreatePluginProduct<Base64Crypto>("openssl");
    ByteSlice decoded;
    // One, two and three bytes need two, one and no padding characters; 400 bytes make 536
    // characters, which the plain command breaks into lines.
    for (size_t size : {0, 1, 2, 3, 400}) {
        Bytes const bytes = RandomBytes(size);
        for (char const* command : {"base64", "base64 -A"})
            for (bool singleLine : {false, true}) {
                ASSERT_TRUE(base64->Decode(ToSlice(OpenSsl(command, bytes)), decoded, singleLine));
                EXPECT_EQ(ToBytes(decoded), bytes);
            }
    }
    // Refused are a text cut short, foreign characters, data behind padding and groups with too
    // much padding, instead of being decoded in part.
    for (char const* text : {"Zm9", "Zm9*", "Zg==Zg==", "Z===", "====", "Zm9v----"})
        EXPECT_FALSE(base64->Decode(ToSlice(AsBytes(text)), decoded, true)) << text;
}

TEST(AesCrypto, StartsEachCallFromTheVectorAndFailsWithoutAKey)
{
    // NIST SP 800-38A, F.2.2
    AesCrypto::Config_t config{128, HexSlice("2b7e151628aed2a6abf7158809cf4f3c"),
                               HexSlice("000102030405060708090a0b0c0d0e0f"), AesCrypto::Mode_e::Cbc};
    ByteSlice const encrypted = HexSlice("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
    auto const aes = CreatePluginProduct<AesCrypto>("ffmpeg");
    // Decrypt overwrites its argument, hence a clone for each use of encrypted.
    ByteSlice data = encrypted.Clone();
    EXPECT_FALSE(aes->Decrypt(data));

    ASSERT_TRUE(aes->Configure(config));
    // If the chaining value carried over from the first call, the first block of the second would
    // come out wrong.
    for (int call = 0; call < 2; ++call) {
        data = encrypted.Clone();
        ASSERT_TRUE(aes->Decrypt(data));
        EXPECT_EQ(ToHex(data), "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    }
    // Empty data is a success with nothing to do, while 31 bytes are not whole blocks.
    ByteSlice empty, ragged = data.Sub(1);
    EXPECT_TRUE(aes->Decrypt(empty));
    EXPECT_FALSE(aes->Decrypt(ragged));

    config.iv.Shrink(15);
    EXPECT_FALSE(aes->Configure(config));
    // data is 32 bytes long again a valid length, so the refused Configure must have dropped the
    // earlier key.
    EXPECT_FALSE(aes->Decrypt(data));
}

TEST(RsaCrypto, TakesEveryFormOfPrivateKey)
{
    auto const path = RsaKeyPath("receiver");
    Bytes const message = RandomBytes(40);
    ByteSlice const block = ToSlice(EncryptRsa(path, message));
    std::string const expectedPublicKey = ToText(OpenSsl("base64 -A", PublicKeyDer(path)));

    // PKCS#8 and PKCS#1, each as PEM and as DER. All four hold the same key, so they must open the
    // same block and give the same public key.
    for (char const* form :
         {"pkey", "rsa -traditional", "pkcs8 -topk8 -nocrypt -outform DER", "rsa -traditional -outform DER"}) {
        SCOPED_TRACE(form);
        auto const rsa = CreatePluginProduct<RsaCrypto>("openssl");
        ByteSlice publicKey, plaintext;
        ASSERT_TRUE(rsa->Configure(Decrypting(OpenSsl(form, ReadFile(path)))));
        ASSERT_TRUE(rsa->GetPublicKey(publicKey));
        EXPECT_EQ(AsText(publicKey), expectedPublicKey);
        ASSERT_TRUE(rsa->Decrypt(block, plaintext));
        EXPECT_EQ(ToBytes(plaintext), message);
    }
}

TEST(RsaCrypto, RefusesWhatItCannotOpen)
{
    auto const path = RsaKeyPath("receiver");
    Bytes const pem = ReadFile(path);
    auto const rsa = CreatePluginProduct<RsaCrypto>("openssl");
    // The label is given in hex: 6162 is "ab".
    ByteSlice const labelled = ToSlice(EncryptRsa(path, RandomBytes(40), "-pkeyopt rsa_oaep_label:6162"));
    ByteSlice plaintext;

    ASSERT_TRUE(rsa->Configure(Decrypting(pem)));
    EXPECT_FALSE(rsa->Decrypt(labelled, plaintext));
    ASSERT_TRUE(rsa->Configure(Decrypting(pem, "ab")));
    EXPECT_TRUE(rsa->Decrypt(labelled, plaintext));

    // Nothing, noise, a public key in PEM and in DER, and a private key locked by a passphrase.
    // The key configured before could open labelled, so using it still would show.
    for (Bytes const& key : {Bytes(), RandomBytes(1200), OpenSsl("pkey -pubout", pem), PublicKeyDer(path),
                             OpenSsl("pkey -aes128 -passout pass:secret", pem)}) {
        EXPECT_FALSE(rsa->Configure(Decrypting(key, "ab"))) << key.size();
        EXPECT_FALSE(rsa->Decrypt(labelled, plaintext));
    }
}

TEST(RsaKeyGenerator, ASeedGivesTheSameSoundPairForEver)
{
    auto const generator = CreatePluginProduct<RsaKeyGenerator>("dopenssl");
    RsaKeyGenerator::RsaKeyPair_t pair;
    EXPECT_FALSE(generator->SetKeySize(100));
    // The refused size leaves the generator without one, and so unable to generate.
    EXPECT_FALSE(generator->Generate("receiver 0001", pair));
    ASSERT_TRUE(generator->SetKeySize(2048));
    ASSERT_TRUE(generator->Generate("receiver 0001", pair));

    EXPECT_EQ(ToText(OpenSsl("pkey -check -noout", pair.privateKey)), "Key is valid\n");
    Bytes const publicKey = FromBase64(AsText(pair.publicKey));
    EXPECT_EQ(publicKey, OpenSsl("pkey -pubout -outform DER", pair.privateKey));

    // Worked out apart from the plug-in, with plain big-number arithmetic.
    ByteSlice digest;
    ASSERT_TRUE(CreatePluginProduct<ShaCrypto>("openssl")->Sha256(ToSlice(publicKey), digest));
    // Pins the derivation from the seed, which a valid pair alone would not prove.
    EXPECT_EQ(ToHex(digest), "1f567e00f1307d2510f5ef73d24d81865cb5a3f8c69c13d148508771c1d544af");
}

} // namespace
} // namespace Vyr::Test
