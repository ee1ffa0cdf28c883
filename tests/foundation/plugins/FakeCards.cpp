/*
 * Registers a factory of made-up cards under PLUGIN_NAME when the entry point runs. The factory
 * reports how many modules of a kind there are and then makes one by index; kinds with a count of
 * 0 hand out null.
 */
#include "Products.h"

#include <vyr/foundation/plugin/ModuleFactory.h>
#include <vyr/foundation/plugin/PluginEntry.h>

namespace Vyr {
namespace {

/// DVB_MODULES tuners and one SDI card.
class FakeCards final : public ModuleFactory {
public:
    size_t GetSmpte2110ModuleCount() const override { return 0; }
    std::shared_ptr<Smpte2110Module> GetSmpte2110Module(size_t) const override { return nullptr; }
    size_t GetAsiSdiModuleCount() const override { return 1; }
    // A new card is made at each call, so two calls do not share one.
    std::shared_ptr<AsiSdiModule> GetAsiSdiModule(size_t) const override { return std::make_shared<AsiSdiModule>(); }
    size_t GetDvbModuleCount() const override { return DVB_MODULES; }
    std::shared_ptr<DvbModule> GetDvbModule(size_t index) const override
    {
        // The tuner carries the plug-in's name and its index, which tell tuners of several
        // plug-ins apart.
        return std::make_shared<DvbModule>(DvbModule{PLUGIN_NAME, index});
    }
    size_t GetAtsc3ModuleCount() const override { return 0; }
    std::shared_ptr<Atsc3Module> GetAtsc3Module(size_t) const override { return nullptr; }
};

} // namespace
} // namespace Vyr

void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Vyr::ModuleFactory, Vyr::FakeCards>(PLUGIN_NAME);
}
