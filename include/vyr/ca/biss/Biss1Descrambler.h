#pragma once

#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace Vyr {

class DesCrypto;
class DvbCsaCrypto;

/// Removes BISS-1 or BISS-E scrambling (EBU Tech 3292): DVB-CSA under one fixed control word.
///
/// One thread hands in packets; any thread may configure meanwhile. Needs the plug-in "libdvbcsa", and "ffmpeg" for
/// BISS-E.
class VYR_API Biss1Descrambler {
public:
    enum class Mode_e : uint32_t { PassThrough, Biss1, BissE };

    struct Config_t {
        Mode_e mode = Mode_e::PassThrough;
        ByteSlice sessionWord; ///< 6 bytes in clear, or for BissE 8 encrypted ones
        ByteSlice id;          ///< 7 bytes, for BissE
    };

    Biss1Descrambler();
    ~Biss1Descrambler();

    /// Copies the keys, which apply from the next packet on.
    void Configure(Config_t const& config);

    /// A clear copy of 188 bytes, which may be kept; `packet` itself when it is clear or the mode is PassThrough.
    /// An unknown mode, a short key or a missing plug-in gives a null packet without payload. A wrong key is not
    /// noticed.
    TsPacket DescramblePacket(TsPacket const& packet);

    /// The control word of a session word's first 6 bytes: each three, then their sum. Empty when there are fewer.
    static ByteSlice GetCW(ByteSlice const& sessionWord);
    /// Makes a DES key of 8 bytes out of each 7 bytes of an ID.
    static ByteSlice Mapping(ByteSlice const& id);
    /// Makes 6 bytes of session word out of each decrypted block of 8.
    static ByteSlice Reduction(ByteSlice const& decrypted);
    /// Appends odd parity to seven bits.
    static unsigned SetParity(unsigned value);
    /// Drops a byte's parity bit.
    static unsigned Reduce(unsigned value);

private:
    void SetConfiguration();
    ByteSlice DecryptSessionWord(Config_t const& config);

    std::mutex m_ConfigMutex;
    Config_t m_Config;
    std::atomic<bool> m_IsConfigured = false;

    // The packet thread's own.
    std::unique_ptr<DesCrypto> const m_Des;
    std::unique_ptr<DvbCsaCrypto> const m_Csa;
    Mode_e m_Mode = Mode_e::PassThrough;
    bool m_HasKey = false;
    TsPacket m_Output;
};

} // namespace Vyr
