#pragma once

#include <vyr/Export.h>

#include <cstddef>
#include <memory>

namespace Vyr {

class Smpte2110Module;
// These three are defined by the headers that come with the hardware plug-ins.
class AsiSdiModule;
class DvbModule;
class Atsc3Module;

/// The product of a hardware plug-in: the I/O cards that it found, numbered from 0 in each family.
///
/// An index without a module gives null. Release the modules before the process exits.
class VYR_API ModuleFactory {
public:
    virtual ~ModuleFactory() = default;

    virtual size_t GetSmpte2110ModuleCount() const = 0;
    virtual std::shared_ptr<Smpte2110Module> GetSmpte2110Module(size_t index) const = 0;
    virtual size_t GetAsiSdiModuleCount() const = 0;
    virtual std::shared_ptr<AsiSdiModule> GetAsiSdiModule(size_t index) const = 0;
    virtual size_t GetDvbModuleCount() const = 0;
    virtual std::shared_ptr<DvbModule> GetDvbModule(size_t index) const = 0;
    virtual size_t GetAtsc3ModuleCount() const = 0;
    virtual std::shared_ptr<Atsc3Module> GetAtsc3Module(size_t index) const = 0;
};

} // namespace Vyr
