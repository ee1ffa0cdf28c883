/*
 * Subscribes to its defragmenter on construction and passes access units that contain data on to
 * the subtitle listeners, marked as DVB.
 */
#include <vyr/anc/pes/DvbSubtitlesProcessor.h>

namespace Vyr {

DvbSubtitlesProcessor::DvbSubtitlesProcessor()
{
    m_Defragmenter.Subscribe({this, &DvbSubtitlesProcessor::PutAu});
}

void DvbSubtitlesProcessor::PutAu(AccessUnit const& unit)
{
    if (unit.GetSize() > 0)
        m_SubtitleListeners({SubtitlePesData_t::SUBTITLE_DVB, unit});
}

} // namespace Vyr
