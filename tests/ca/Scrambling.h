/*
 * Makes test packets, scrambles them and runs the openssl command as a reference for the library's
 * ciphers. Clear packets are built with random payloads, cloned and marked, and then encrypted in
 * the clone, so the original stays available for comparison. ReplacedProduct stands apart: it
 * changes the process-wide plug-in factory until its scope ends.
 */
#pragma once

#include "support/Files.h"
#include "support/Generate.h"
#include "support/Process.h"
#include "support/Slices.h"

#include <vyr/foundation/plugin/Plugin.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/ts/packet/TsPacket.h>

#include <functional>

namespace Vyr::Test {

// Values of the two scrambling control bits in the packet header: 10 for the even key and 11 for
// the odd one.
constexpr uint8_t EVEN = 2;
constexpr uint8_t ODD = 3;

inline std::string Dump(TsPacket const& packet)
{
    return ToHex(packet.GetData());
}

/// What the openssl command makes of the input.
inline Bytes OpenSsl(std::string const& arguments, ByteView input)
{
    // Must outlive the command, which reads its input from this directory.
    TempDir const dir;
    return FromText(CommandOutput("openssl " + arguments + " <" + Quote(dir.Write("input", input))));
}

// With -nopad the output is as long as the input, which must be a multiple of 16 bytes.
inline Bytes EncryptCbc(ByteView key, ByteView iv, ByteView blocks)
{
    return OpenSsl("enc -aes-128-cbc -nopad -K " + ToHex(key) + " -iv " + ToHex(iv), blocks);
}

/// The path of a private key in PEM, another for each name.
inline std::string RsaKeyPath(std::string const& name)
{
    // openssl makes no use of NAME; it makes the command text differ from name to name.
    return Generate("NAME=" + name + " openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out \"$OUT\"",
                    "pem");
}

inline Bytes PublicKeyDer(std::string const& keyPath)
{
    return OpenSsl("pkey -pubout -outform DER", ReadFile(keyPath));
}

inline Bytes EncryptRsa(std::string const& keyPath, ByteView plaintext, std::string const& options = "")
{
    return OpenSsl("pkeyutl -encrypt -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 "
                   "-pkeyopt rsa_mgf1_md:sha256 -inkey " +
                       Quote(keyPath) + " " + options,
                   plaintext);
}

inline TsPacket ClearPacket(size_t payloadSize = TsPacket::MAX_PAYLOAD_SIZE)
{
    TsPacket packet;
    packet.InitHeader(0x100, false);
    // A shorter payload leaves room to the adaptation field: 100 bytes leave 84 of the 184 behind
    // the header.
    packet.BuildAdaptationFieldAndPayload(ToSlice(RandomBytes(payloadSize)));
    return packet;
}

/// A copy that claims to be scrambled.
inline TsPacket Marked(TsPacket const& packet, uint8_t scrambleControl = EVEN)
{
    TsPacket marked(packet.GetData().Clone());
    marked.SetScrambleControl(scrambleControl);
    return marked;
}

inline TsPacket ScrambleCissa(TsPacket const& clear, ByteView word, uint8_t scrambleControl = EVEN)
{
    TsPacket const packet = Marked(clear, scrambleControl);
    // Bytes after the last whole block stay clear: of 184, the first 176 are encrypted. The slice
    // shares the packet's memory, so the copy below changes the packet.
    ByteSlice const blocks = packet.GetPayload().Sub(0, packet.GetPayloadSize() / 16 * 16);
    std::ranges::copy(EncryptCbc(word, AsBytes("DVBTMCPTAESCISSA"), blocks), blocks.begin());
    return packet;
}

// A null packet (PID 1FFF) with an adaptation field and no payload: length B7 is 183, made up of
// the flag byte 00 and 182 bytes of FF, which gives 4+1+183 = 188.
inline std::string const FAILURE_PACKET = "471fff20b700" + std::string(2 * 182, 'f');

/// Puts another maker of one product in the plug-in's place for as long as it lives. By default it makes none.
template <typename T>
class ReplacedProduct final : IPluginRegistrar<T> {
public:
    using Wrapper = std::function<std::unique_ptr<T>(std::unique_ptr<T> real)>;

    explicit ReplacedProduct(std::string pluginName, Wrapper wrap = {}) : m_Name(pluginName), m_Wrap(wrap)
    {
        // The plug-in must have registered its own maker before Find can fetch it for the
        // destructor to put back.
        Plugin::Instance().Initialize(m_Name);
        m_Real = PluginFactory<T>::Instance().Find(m_Name);
        PluginFactory<T>::Instance().Register(m_Name, this);
    }
    ~ReplacedProduct() { PluginFactory<T>::Instance().Register(m_Name, m_Real); }

private:
    std::unique_ptr<T> Create() override { return m_Wrap ? m_Wrap(m_Real->Create()) : nullptr; }

    std::string m_Name;
    Wrapper m_Wrap;
    IPluginRegistrar<T>* m_Real = nullptr;
};

} // namespace Vyr::Test
