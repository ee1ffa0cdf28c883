#include <vyr/foundation/plugin/PluginFactory.h>

#include <vyr/foundation/plugin/Plugin.h>

#include <cstdio>

namespace Vyr {

PluginRegistry& PluginRegistry::Share(std::type_info const& product, PluginRegistry* (*create)())
{
    struct Registries_t {
        std::mutex mutex;
        std::map<std::string, PluginRegistry*> byProduct;
    };
    // Never destroyed: static objects of hosts and plug-ins may use them in any order at exit.
    static auto& registries = *new Registries_t;

    std::lock_guard const lock(registries.mutex);
    PluginRegistry*& registry = registries.byProduct[product.name()];
    if (registry == nullptr)
        registry = create();
    return *registry;
}

void PluginRegistry::SetRegistrar(std::string const& pluginName, void* registrar)
{
    std::lock_guard const lock(m_Mutex);
    m_Registrars[pluginName] = registrar;
}

void* PluginRegistry::FindRegistrar(std::string const& pluginName) const
{
    std::lock_guard const lock(m_Mutex);
    auto const found = m_Registrars.find(pluginName);
    return found != m_Registrars.end() ? found->second : nullptr;
}

void* PluginRegistry::LoadRegistrar(std::string const& pluginName) const
{
    Plugin::Instance().Initialize(pluginName);
    void* const registrar = FindRegistrar(pluginName);
    if (registrar == nullptr)
        std::printf("No plugin found for %s\n", pluginName.c_str());
    return registrar;
}

} // namespace Vyr
