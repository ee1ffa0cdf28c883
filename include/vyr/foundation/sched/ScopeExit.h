#pragma once

#include <qen/Functor.h>
#include <vyr/Export.h>

namespace Vyr {

/// Calls its callback when it goes out of scope.
class VYR_API ScopeExit : Qen::CUncopyable {
public:
    explicit ScopeExit(Qen::CFunctor<void()> const& callback) : m_Callback(callback) {}

    ~ScopeExit()
    {
        if (m_Callback)
            m_Callback();
    }

private:
    Qen::CFunctor<void()> m_Callback;
};

} // namespace Vyr
