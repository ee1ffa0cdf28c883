#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/time/Pcr.h>

namespace Vyr {

/// The system time clock of a stream: where the sender's time line stands now. Callable from any thread.
class VYR_API Stc {
public:
    virtual ~Stc() = default;

    /// The sender's time less the presentation delay.
    virtual Pcr GetCurrentTime() const = 0;
    virtual void SetDelay(Pcr const& delay) = 0;
};

} // namespace Vyr
