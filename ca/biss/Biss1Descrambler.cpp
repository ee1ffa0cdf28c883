#include <vyr/ca/biss/Biss1Descrambler.h>

#include "ca/biss/Output.h"

#include <qen/Log.h>
#include <vyr/ca/crypto/BlockCrypto.h>
#include <vyr/ca/crypto/DvbCsaCrypto.h>
#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/bits/FieldWriter.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <bit>

namespace Vyr {
namespace {

constexpr size_t SESSION_WORD_SIZE = 6;
constexpr size_t ID_SIZE = 7;

} // namespace

Biss1Descrambler::Biss1Descrambler()
    : m_Des(CreatePluginProduct<DesCrypto>("ffmpeg")), m_Csa(CreatePluginProduct<DvbCsaCrypto>("libdvbcsa"))
{}

Biss1Descrambler::~Biss1Descrambler() = default;

void Biss1Descrambler::Configure(Config_t const& config)
{
    std::lock_guard const lock(m_ConfigMutex);
    m_Config = {config.mode, config.sessionWord.Clone(), config.id.Clone()};
    m_IsConfigured = false;
}

TsPacket Biss1Descrambler::DescramblePacket(TsPacket const& packet)
{
    if (!m_IsConfigured)
        SetConfiguration();

    if (m_Mode > Mode_e::BissE)
        return MakeFailurePacket();
    if (m_Mode == Mode_e::PassThrough || packet.GetScrambleControl() == NOT_SCRAMBLED)
        return packet;
    ByteSlice payload = PrepareOutput(m_Output, packet);
    return m_HasKey && m_Csa->Decrypt(payload, payload.size()) ? m_Output : MakeFailurePacket();
}

void Biss1Descrambler::SetConfiguration()
{
    std::lock_guard const lock(m_ConfigMutex);
    m_IsConfigured = true;
    m_Mode = m_Config.mode;
    if (m_Mode != Mode_e::Biss1 && m_Mode != Mode_e::BissE)
        return;

    ByteSlice const controlWord = GetCW(m_Mode == Mode_e::BissE ? DecryptSessionWord(m_Config) : m_Config.sessionWord);
    m_HasKey = m_Csa && !controlWord.empty() && m_Csa->SetControlWord(controlWord);
    if (!m_HasKey)
        Qen::MyPrintf("%s()%d: cannot set the BISS control word.", __func__, __LINE__);
}

/// Empty on failure.
ByteSlice Biss1Descrambler::DecryptSessionWord(Config_t const& config)
{
    ByteSlice const key = Mapping(config.id.Sub(0, ID_SIZE));
    ByteSlice block = config.sessionWord.Sub(0, DesCrypto::BLOCK_SIZE).Clone();
    bool const isDecrypted =
        m_Des && m_Des->Configure({DesCrypto::KEY_BITS, key, {}, DesCrypto::Mode_e::Ecb}) && m_Des->Decrypt(block);
    return isDecrypted ? Reduction(block) : ByteSlice();
}

ByteSlice Biss1Descrambler::GetCW(ByteSlice const& sessionWord)
{
    if (sessionWord.size() < SESSION_WORD_SIZE)
        return {};
    FieldWriter writer;
    for (ByteSlice const& half : {sessionWord.Sub(0, 3), sessionWord.Sub(3, 3)}) {
        writer.Bytes(half);
        writer.U8((half[0] + half[1] + half[2]) % 256);
    }
    return writer.ToSlice();
}

ByteSlice Biss1Descrambler::Mapping(ByteSlice const& id)
{
    ByteSlice const key(id.size() / ID_SIZE * DesCrypto::BLOCK_SIZE);
    FieldReader reader(id);
    for (unsigned char& byte : key)
        byte = static_cast<unsigned char>(SetParity(reader.Bits<unsigned>(7)));
    return key;
}

ByteSlice Biss1Descrambler::Reduction(ByteSlice const& decrypted)
{
    FieldWriter writer;
    for (unsigned char const byte : decrypted.Sub(0, decrypted.size() - decrypted.size() % DesCrypto::BLOCK_SIZE))
        writer.Bits(Reduce(byte) & 0x3F, 6);
    return writer.ToSlice();
}

unsigned Biss1Descrambler::SetParity(unsigned value)
{
    return value << 1 | (std::popcount(value) % 2 == 0 ? 1 : 0);
}

unsigned Biss1Descrambler::Reduce(unsigned value)
{
    return value >> 1 & 0x7F;
}

} // namespace Vyr
