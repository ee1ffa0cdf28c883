#include <vyr/ca/biss/Biss2Descrambler.h>

#include "ca/biss/Output.h"

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>

namespace Vyr {
namespace {

using Parity_e = BissCaProcessor::Parity_e;

constexpr std::string_view CISSA_VECTOR = "DVBTMCPTAESCISSA";
constexpr uint8_t SCRAMBLED_WITH_ODD_WORD = 3;

bool LoadSessionWord(AesCrypto* decrypter, ByteSlice const& word)
{
    ByteSlice const iv = ByteSlice::CopyOf(Biss2Descrambler::INITIALIZATION_VECTOR);
    return decrypter != nullptr && word.size() == AesCrypto::BLOCK_SIZE &&
           decrypter->Configure({AesCrypto::KEY_BITS, word, iv, AesCrypto::Mode_e::Cbc});
}

/// Empty on failure.
ByteSlice DecryptSessionWord(AesCrypto* decrypter, Biss2Descrambler::Config_t const& config)
{
    ByteSlice word = config.sessionWord.Clone();
    bool const isDecrypted = decrypter != nullptr && config.idKey.size() == AesCrypto::BLOCK_SIZE &&
                             decrypter->Configure({AesCrypto::KEY_BITS, config.idKey, {}, AesCrypto::Mode_e::Ecb}) &&
                             decrypter->Decrypt(word);
    return isDecrypted ? word : ByteSlice();
}

} // namespace

std::vector<unsigned char> const Biss2Descrambler::INITIALIZATION_VECTOR(CISSA_VECTOR.begin(), CISSA_VECTOR.end());

void Biss2Descrambler::Configure(Config_t const& config)
{
    std::lock_guard const lock(m_Mutex);
    m_Config = config;
    for (ByteSlice* const key : {&m_Config.sessionWord, &m_Config.idKey, &m_Config.ca.rsaKey})
        *key = key->Clone();
    m_ConfiguredSessions.clear();
}

void Biss2Descrambler::PutEmm(SectionList const& sections)
{
    m_Processor.PutEmm(sections);
    ResetSessions();
}

void Biss2Descrambler::PutEcm(Section const& section)
{
    m_Processor.PutEcm(section);
    ResetSessions();
}

void Biss2Descrambler::ResetSessions()
{
    std::lock_guard const lock(m_Mutex);
    m_ConfiguredSessions.clear();
}

void Biss2Descrambler::Clear()
{
    std::lock_guard const lock(m_Mutex);
    m_Processor.Clear();
    m_SessionWords.clear();
}

void Biss2Descrambler::ClearEcm()
{
    m_Processor.ClearEcm();
}

TsPacket Biss2Descrambler::DescramblePacket(TsPacket const& packet, unsigned short sessionId)
{
    std::unique_lock lock(m_Mutex);
    auto const [session, isNew] = m_ConfiguredSessions.try_emplace(sessionId, false);
    if (isNew)
        session->second = SetConfiguration(sessionId);
    bool const isUsable = session->second;
    TsPacket result = Dispatch(packet, sessionId, isUsable);

    if (isNew && m_Config.mode == Mode_e::BissCa) {
        lock.unlock();
        m_StatusListeners(isUsable);
    }
    return result;
}

Parity_e Biss2Descrambler::Translate(unsigned char scrambleControl)
{
    return scrambleControl == SCRAMBLED_WITH_ODD_WORD ? Parity_e::Odd : Parity_e::Even;
}

bool Biss2Descrambler::SetConfiguration(unsigned short sessionId)
{
    auto& decrypter = m_Decrypters[sessionId];
    if (!decrypter) {
        decrypter = CreatePluginProduct<AesCrypto>("ffmpeg");
        Qen::MyPrintf("%s()%d: cannot find decrypter for session %u", __func__, __LINE__, sessionId);
    }

    if (m_Config.mode == Mode_e::BissCa)
        return ProcessCa();
    if (m_Config.mode != Mode_e::ClearSessionWord && m_Config.mode != Mode_e::EncryptedSessionWord)
        return true;

    bool const isClear = m_Config.mode == Mode_e::ClearSessionWord;
    ByteSlice const word = isClear ? m_Config.sessionWord : DecryptSessionWord(decrypter.get(), m_Config);
    if (LoadSessionWord(decrypter.get(), word))
        return true;
    Qen::MyPrintf("%s()%d: cannot set the session word for session %u", __func__, __LINE__, sessionId);
    return false;
}

bool Biss2Descrambler::ProcessCa()
{
    // A parity that outlived its words would have packets decrypted with whatever key the decrypter holds by then.
    m_SessionWords.clear();
    m_CurrentParity.clear();
    if (!m_Processor.Configure(m_Config.ca) || !m_Processor.Process(m_Decrypters, m_SessionWords))
        return false;
    for (auto const& [sessionId, words] : m_SessionWords)
        SetCaSessionWord(sessionId, Parity_e::Odd);
    return true;
}

bool Biss2Descrambler::SetCaSessionWord(unsigned short sessionId, Parity_e parity)
{
    auto const words = m_SessionWords.find(sessionId);
    if (words == m_SessionWords.end())
        return false;
    ByteSlice const& word = parity == Parity_e::Odd ? words->second.odd : words->second.even;
    if (!LoadSessionWord(m_Decrypters[sessionId].get(), word)) {
        m_CurrentParity.erase(sessionId);
        return false;
    }
    m_CurrentParity[sessionId] = parity;
    return true;
}

TsPacket Biss2Descrambler::Dispatch(TsPacket const& packet, unsigned short sessionId, bool isUsable)
{
    if (m_Config.mode > Mode_e::BissCa)
        return MakeFailurePacket();
    if (m_Config.mode == Mode_e::PassThrough || packet.GetScrambleControl() == NOT_SCRAMBLED)
        return packet;
    if (!isUsable)
        return MakeFailurePacket();

    if (m_Config.mode == Mode_e::BissCa) {
        Parity_e const parity = Translate(packet.GetScrambleControl());
        auto const current = m_CurrentParity.find(sessionId);
        bool const isLoaded = current != m_CurrentParity.end() && current->second == parity;
        if (!isLoaded && !SetCaSessionWord(sessionId, parity))
            return packet;
    }
    return DescrambleAesPacket(packet, sessionId);
}

TsPacket Biss2Descrambler::DescrambleAesPacket(TsPacket const& packet, unsigned short sessionId)
{
    ByteSlice blocks = PrepareOutput(m_Output, packet);
    blocks.Shrink(blocks.size() - blocks.size() % AesCrypto::BLOCK_SIZE); // the rest was sent in clear
    if (m_Decrypters[sessionId]->Decrypt(blocks))
        return m_Output;
    Qen::MyPrintf("%s()%d: BISS2 descrambling failed.", __func__, __LINE__);
    return MakeFailurePacket();
}

} // namespace Vyr
