#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/ca/bissca/BissCaProcessor.h>
#include <vyr/ts/packet/TsPacket.h>

#include <map>
#include <mutex>
#include <vector>

namespace Vyr {

/// Removes BISS-2 scrambling (EBU Tech 3292): DVB-CISSA (ETSI TS 103 127) under a fixed session word, or under the
/// changing ones of BISS-CA.
///
/// Thread-safe: sections and configurations may come on other threads than packets. Needs the plug-in "ffmpeg", and
/// for BISS-CA those of BissCaProcessor.
class VYR_API Biss2Descrambler {
public:
    enum class Mode_e : uint32_t { PassThrough, ClearSessionWord, EncryptedSessionWord, BissCa };

    struct Config_t {
        Mode_e mode = Mode_e::PassThrough;
        ByteSlice sessionWord; ///< 16 bytes
        ByteSlice idKey;       ///< 16 bytes, for EncryptedSessionWord
        BissCaProcessor::Config_t ca;
    };

    using StatusListener = Qen::CFunctor<void(bool hasSessionWords)>;

    static std::vector<unsigned char> const INITIALIZATION_VECTOR;

    /// Configure copies the keys. After any of these three, each session is set up anew by its next packet.
    void Configure(Config_t const& config);
    void PutEmm(SectionList const& sections);
    void PutEcm(Section const& section);

    /// Forgets ECMs, EMMs and session words. The word in use serves on until the parity changes.
    void Clear();
    void ClearEcm();

    /// A clear copy of 188 bytes, which may be kept. `sessionId` is for BISS-CA the entitlement session that protects
    /// the packet's stream; otherwise any number will do.
    ///
    /// The result is `packet` itself when that is clear, when the mode is PassThrough, and when BISS-CA has words for
    /// other sessions only. An unknown mode, an unusable key, a missing plug-in or BISS-CA without any words gives a
    /// null packet without payload.
    TsPacket DescramblePacket(TsPacket const& packet, unsigned short sessionId);

    /// Listeners hear of each set-up of a BISS-CA session, inside DescramblePacket but with no lock held.
    void SubscribeCaProcessStatus(StatusListener const& listener) { m_StatusListeners.Subscribe(listener); }
    void UnsubscribeCaProcessStatus(StatusListener const& listener) { m_StatusListeners.Unsubscribe(listener); }

    /// The word that a transport_scrambling_control selects.
    static BissCaProcessor::Parity_e Translate(unsigned char scrambleControl);

private:
    void ResetSessions();

    // These run under the mutex.
    bool SetConfiguration(unsigned short sessionId);
    bool ProcessCa();
    bool SetCaSessionWord(unsigned short sessionId, BissCaProcessor::Parity_e parity);
    TsPacket Dispatch(TsPacket const& packet, unsigned short sessionId, bool isUsable);
    TsPacket DescrambleAesPacket(TsPacket const& packet, unsigned short sessionId);

    BissCaProcessor m_Processor;
    Qen::CDelegate<void(bool)> m_StatusListeners;

    std::mutex m_Mutex; ///< Guards all below. Taken before the processor's.
    Config_t m_Config;
    BissCaProcessor::Decrypters m_Decrypters;
    BissCaProcessor::SessionWords m_SessionWords;
    /// Whose word each BISS-CA decrypter holds.
    std::map<unsigned short, BissCaProcessor::Parity_e> m_CurrentParity;
    /// Whether the set-up succeeded, for each session seen since the last reset.
    std::map<unsigned short, bool> m_ConfiguredSessions;
    TsPacket m_Output;
};

} // namespace Vyr
