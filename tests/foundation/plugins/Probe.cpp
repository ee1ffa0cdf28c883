/*
 * Registers a probe through which a host learns how often this entry point ran and which registry
 * of probes the plug-in sees.
 */
#include "Products.h"

#include <vyr/foundation/plugin/Plugin.h>
#include <vyr/foundation/plugin/PluginEntry.h>

namespace {

using Vyr::Test::Probe;

int entryCalls = 0;

class PluginProbe final : public Probe {
public:
    int GetEntryCalls() const override { return entryCalls; }
    void const* GetRegistry() const override { return &Vyr::PluginFactory<Probe>::Instance(); }
};

} // namespace

void InitializePlugin()
{
    // Counted before the nested Initialize, so that a second entry through it would show.
    ++entryCalls;
    Vyr::Plugin::Instance().Initialize("probe"); // an entry point may use the loader
    Vyr::RegisterPluginProduct<Probe, PluginProbe>("probe");
}
