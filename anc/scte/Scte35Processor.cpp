/*
 * Subscribes to the defragmenter and turns each section it publishes into ancillary packets,
 * published as one container. A failed conversion publishes nothing, and a unit of another type is
 * logged and dropped.
 */
#include <vyr/anc/scte/Scte35Processor.h>

#include <qen/Log.h>

namespace Vyr {

Scte35Processor::Scte35Processor()
{
    m_Defragmenter.Subscribe({this, &Scte35Processor::PutAu});
}

void Scte35Processor::PutAu(AccessUnit const& unit)
{
    auto const* const section = dynamic_cast<Scte35Au const*>(&unit);
    if (!section) {
        Qen::MyPrintf("Access unit not Scte35Au.");
        return;
    }
    Scte104AdpContainer container;
    if (m_Converter.ConvertScte35ToAncPackets(*section, container))
        Publish(container);
}

} // namespace Vyr
