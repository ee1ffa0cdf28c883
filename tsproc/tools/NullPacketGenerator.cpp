/*
 * Publishes the same prebuilt null packet again on each call of Read, which runs on m_Thread.
 */
#include <vyr/tsproc/tools/NullPacketGenerator.h>

#include "tsproc/tools/Packets.h"

namespace Vyr {

NullPacketGenerator::NullPacketGenerator()
    : m_NullPacket(MakeNullPacket()), m_Thread({this, &NullPacketGenerator::Read}, "VYR-NullPackGen")
{}

bool NullPacketGenerator::Read()
{
    Publish(m_NullPacket);
    return true;
}

} // namespace Vyr
