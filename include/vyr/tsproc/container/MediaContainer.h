#pragma once

#include <vyr/Export.h>
#include <vyr/es/core/AccessUnit.h>
#include <vyr/es/core/CcPacket.h>
#include <vyr/es/core/Fragment.h>
#include <vyr/foundation/time/Stc.h>
#include <vyr/tsproc/container/Program.h>

#include <qen/Functor.h>

#include <memory>

namespace Vyr {

/// What every receiver offers, whatever the transport: a map of programs and their elementary streams.
///
/// A listener is removed by passing an equal functor (same function, same object).
class VYR_API MediaContainer {
public:
    using ProgramMapListener = Qen::CFunctor<void(ProgramMap const&)>;
    using FragmentListener = Qen::CFunctor<void(Fragment const&)>;
    using CcListener = Qen::CFunctor<void(unsigned int program, CcPacket_t const&)>;
    using AuListener = Qen::CFunctor<void(unsigned int program, unsigned int stream, AccessUnit const&)>;

    virtual ~MediaContainer() = default;

    /// The listener gets the whole map once right away (some containers call it before this returns) and again
    /// whenever the map is rebuilt.
    virtual void SubscribeProgramMap(ProgramMapListener const& listener) = 0;
    virtual void UnsubscribeProgramMap(ProgramMapListener const& listener) = 0;

    /// Fragments arrive on the thread that feeds the container. Where a PID alone names a stream, `program` is ignored.
    virtual void SubscribeFragment(unsigned int program, unsigned int pid, FragmentListener listener) = 0;
    virtual void UnsubscribeFragment(unsigned int program, unsigned int pid, FragmentListener listener) = 0;

    /// Ignored by a container that produces no captions of its own.
    virtual void SubscribeCc(CcListener const& listener) = 0;
    virtual void UnsubscribeCc(CcListener const& listener) = 0;

    /// The clock of a program, or null when the container keeps none.
    virtual std::shared_ptr<Stc> GetStc(unsigned int program, unsigned int pid) = 0;

    /// Both return false when the container does not deliver access units.
    virtual bool SubscribeAu(AuListener const& listener) = 0;
    virtual bool UnsubscribeAu(AuListener const& listener) = 0;
};

} // namespace Vyr
