#pragma once

#include <qen/Address.h>
#include <qen/Delegate.h>
#include <vyr/net/packet/EthFrame.h>

// Stages that spoil a stream of frames in a controlled way, to test receivers. None is thread-safe, and their
// subscribers run on the thread that feeds them.

namespace Vyr {

/// Drops a burst of frames at a random place in every period, or one frame on request.
class VYR_API FrameDropper : public Qen::CPublisher<void(EthFrame const&)> {
public:
    struct Config_t {
        bool m_Enable = false;
        uint32_t m_BurstLength = 1; ///< Frames dropped in a row; at most a period.
        uint32_t m_Period = 1000;   ///< In frames; one more when the burst falls on its end.
    };

    FrameDropper();

    void Configure(Config_t const& config);
    /// Drops the next frame, enabled or not, without counting it towards the period.
    void DropOneFrame(bool drop) { m_DropOne = drop; }
    void DropFrame(EthFrame const& frame);

private:
    /// Moves on by one frame, and tells whether that one is in the burst.
    bool AdvanceCycle();

    Config_t m_Config;
    bool m_DropOne = false;
    bool m_IsDrawPending = true;
    uint64_t m_Index = 0;
    uint64_t m_BurstCount = 0;
    uint64_t m_WindowStart = 0;
    unsigned int m_RandomState;
};

/// Overwrites the source address of every frame, in the buffer that it shares with the caller's.
class VYR_API NetFrameModifier : public Qen::CPublisher<void(EthFrame const&)> {
public:
    struct FrameConfig_t {
        Qen::CMacAddress m_SrcMac; ///< Frames pass unchanged unless it is valid.
    };

    void ConfigureFrame(FrameConfig_t const& config) { m_Config = config; }
    void ModifyFrame(EthFrame const& frame);

private:
    FrameConfig_t m_Config;
};

/// Adds jitter to the frames' timestamps, which a NetRealTimeScheduler behind it turns into jitter on the wire.
class VYR_API NetTimeImpairer : public Qen::CPublisher<void(EthFrame const&)> {
public:
    enum Mode_e : uint32_t { MODE_SINE = 1, MODE_SQUARE, MODE_RANDOM };

    /// Amplitude and offset are in the unit of the timestamps.
    struct Config_t {
        bool m_Enable = false;
        uint32_t m_Mode = MODE_RANDOM; ///< Any but the three changes nothing.
        uint32_t m_Period = 1000;      ///< Of the two waves, in microseconds of the local clock.
        uint32_t m_Amplitude = 1;
        uint32_t m_Offset = 0;
    };

    NetTimeImpairer();

    void Configure(Config_t const& config) { m_Config = config; }
    void ImpairFrame(EthFrame const& frame);

private:
    int32_t NextDeviation();

    Config_t m_Config;
    unsigned int m_RandomState;
};

} // namespace Vyr
