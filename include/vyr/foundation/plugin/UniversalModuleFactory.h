#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/plugin/ModuleFactory.h>

#include <vector>

namespace Vyr {

/// Every I/O card of the machine, whichever plug-in drives it: the plug-ins' lists one after another.
///
/// Counting and getting are as thread-safe as the plug-ins are.
class VYR_API UniversalModuleFactory final : public ModuleFactory {
public:
    /// The first call loads the hardware plug-ins, and logs those that are not installed.
    static UniversalModuleFactory& GetInstance();

    size_t GetSmpte2110ModuleCount() const override;
    std::shared_ptr<Smpte2110Module> GetSmpte2110Module(size_t index) const override;
    size_t GetAsiSdiModuleCount() const override;
    std::shared_ptr<AsiSdiModule> GetAsiSdiModule(size_t index) const override;
    size_t GetDvbModuleCount() const override;
    std::shared_ptr<DvbModule> GetDvbModule(size_t index) const override;
    size_t GetAtsc3ModuleCount() const override;
    std::shared_ptr<Atsc3Module> GetAtsc3Module(size_t index) const override;

    /// Destroys the plug-ins' factories, after which there are no modules. No other call may run at the same time.
    void TearDownModules();

private:
    UniversalModuleFactory();

    std::vector<std::unique_ptr<ModuleFactory>> m_Factories;
};

} // namespace Vyr
