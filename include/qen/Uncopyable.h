#pragma once

#include <qen/Export.h>

namespace Qen {

/// Base of objects whose address is known to others, and which therefore are neither copied nor moved.
class QEN_API CUncopyable {
public:
    CUncopyable(CUncopyable const&) = delete;
    CUncopyable& operator=(CUncopyable const&) = delete;

protected:
    CUncopyable() = default;
    ~CUncopyable() = default;
};

} // namespace Qen
