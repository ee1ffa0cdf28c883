#pragma once

#include <qen/Delegate.h>
#include <qen/Thread.h>
#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

/// Sends one null packet again and again from the thread "VYR-NullPackGen". It is not paced: subscribers hold it back.
class VYR_API NullPacketGenerator : public Qen::CPublisher<void(TsPacket const&)> {
public:
    NullPacketGenerator();

    void Start() { m_Thread.Run(); }
    /// No packet is sent after this has returned.
    void Stop() { m_Thread.PauseAndWait(); }

private:
    bool Read();

    TsPacket const m_NullPacket;
    Qen::CThread m_Thread;
};

} // namespace Vyr
