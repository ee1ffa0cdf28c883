#include <vyr/foundation/input/Input.h>

#include <qen/Time.h>

namespace Vyr {

uint64_t Input::GetCalculatedBitrate(bool recalculate)
{
    if (recalculate) {
        m_LastBitrate = m_BitrateCalculator.CalculateBitrate();
        m_LastCalculationTime = Qen::Time::GetTicks1M();
    }
    return m_LastBitrate;
}

} // namespace Vyr
