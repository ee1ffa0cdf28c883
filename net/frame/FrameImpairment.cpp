#include <vyr/net/frame/FrameImpairment.h>

#include <qen/Time.h>

#include <cmath>
#include <cstdlib>

namespace Vyr {
namespace {

unsigned int SeedFromClock()
{
    return static_cast<unsigned int>(Qen::Time::GetTicks1M());
}

/// From 0 up to and including `highest`.
uint32_t Draw(unsigned int& state, uint32_t highest)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(rand_r(&state)) % (uint64_t{highest} + 1));
}

} // namespace

FrameDropper::FrameDropper() : m_RandomState(SeedFromClock()) {}

void FrameDropper::Configure(Config_t const& config)
{
    m_Config = config;
    m_Config.m_BurstLength = std::min(config.m_BurstLength, config.m_Period);
    m_Index = 0;
    m_WindowStart = 0;
}

void FrameDropper::DropFrame(EthFrame const& frame)
{
    if (std::exchange(m_DropOne, false) || (m_Config.m_Enable && AdvanceCycle()))
        return;
    Publish(frame);
}

bool FrameDropper::AdvanceCycle()
{
    if (std::exchange(m_IsDrawPending, false))
        m_WindowStart = Draw(m_RandomState, m_Config.m_Period - m_Config.m_BurstLength);

    if (m_WindowStart <= m_Index && m_Index <= m_WindowStart + m_Config.m_BurstLength) {
        ++m_Index;
        if (++m_BurstCount <= m_Config.m_BurstLength)
            return true;
        m_BurstCount = 0;
    }

    m_IsDrawPending = m_Index >= m_Config.m_Period;
    m_Index = m_IsDrawPending ? 0 : m_Index + 1;
    return false;
}

void NetFrameModifier::ModifyFrame(EthFrame const& frame)
{
    EthFrame modified = frame;
    if (m_Config.m_SrcMac.IsValid() && frame.GetData().size() >= EthFrame::HEADER_SIZE)
        modified.SetSrcAddress(m_Config.m_SrcMac.GetMacInt());
    Publish(modified);
}

NetTimeImpairer::NetTimeImpairer() : m_RandomState(SeedFromClock()) {}

void NetTimeImpairer::ImpairFrame(EthFrame const& frame)
{
    int64_t const deviation = m_Config.m_Enable ? NextDeviation() : 0;
    Publish(EthFrame(frame.GetData(), frame.GetTimestamp() + static_cast<uint64_t>(deviation)));
}

int32_t NetTimeImpairer::NextDeviation()
{
    constexpr double FULL_TURN = 6.28;
    uint32_t const period = m_Config.m_Period;
    uint32_t const amplitude = m_Config.m_Amplitude;
    uint32_t const offset = m_Config.m_Offset;
    uint64_t const now = Qen::Time::GetTicks1M();

    if (m_Config.m_Mode == MODE_SINE && period > 0) {
        double const phase = static_cast<double>(now % period) * FULL_TURN / period;
        return static_cast<int32_t>(static_cast<int64_t>(amplitude * std::sin(phase) + offset));
    }
    if (m_Config.m_Mode == MODE_SQUARE && period > 1)
        return static_cast<int32_t>(now / (period / 2) % 2 != 0 ? offset + amplitude : offset - amplitude);
    if (m_Config.m_Mode == MODE_RANDOM) {
        uint32_t const distance = Draw(m_RandomState, amplitude);
        return static_cast<int32_t>(Draw(m_RandomState, 1) != 0 ? offset - distance : offset + distance);
    }
    return 0;
}

} // namespace Vyr
