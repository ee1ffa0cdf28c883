#pragma once

#include <cstddef>
#include <string>

namespace Vyr {

class DvbModule {
public:
    std::string plugin;
    size_t index;
};

class AsiSdiModule {};

namespace Test {

/// Deliberately not exported, and unknown to the library.
class Probe {
public:
    virtual ~Probe() = default;

    virtual int GetEntryCalls() const = 0;
    /// The registry of probes, as the plug-in sees it.
    virtual void const* GetRegistry() const = 0;
};

} // namespace Test
} // namespace Vyr
