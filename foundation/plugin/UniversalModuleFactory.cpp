#include <vyr/foundation/plugin/UniversalModuleFactory.h>

#include <vyr/foundation/plugin/PluginFactory.h>

namespace Vyr {
namespace {

constexpr char const* HARDWARE_PLUGINS[] = {"decklink", "matrox", "dektec", "ddbridge", "tamrix", "wyx"};

using Factories = std::vector<std::unique_ptr<ModuleFactory>>;
using Counter = size_t (ModuleFactory::*)() const;

size_t CountModules(Factories const& factories, Counter count)
{
    size_t total = 0;
    for (auto const& factory : factories)
        total += (*factory.*count)();
    return total;
}

template <typename Module>
std::shared_ptr<Module> FindModule(Factories const& factories, Counter count,
                                   std::shared_ptr<Module> (ModuleFactory::*get)(size_t) const, size_t index)
{
    for (auto const& factory : factories) {
        size_t const modules = (*factory.*count)();
        if (index < modules)
            return (*factory.*get)(index);
        index -= modules;
    }
    return nullptr;
}

} // namespace

UniversalModuleFactory& UniversalModuleFactory::GetInstance()
{
    // The loader exists by the time this is constructed, and so outlives it.
    static UniversalModuleFactory instance;
    return instance;
}

UniversalModuleFactory::UniversalModuleFactory()
{
    for (char const* const name : HARDWARE_PLUGINS)
        if (auto factory = CreatePluginProduct<ModuleFactory>(name))
            m_Factories.push_back(std::move(factory));
}

void UniversalModuleFactory::TearDownModules()
{
    m_Factories.clear();
}

size_t UniversalModuleFactory::GetSmpte2110ModuleCount() const
{
    return CountModules(m_Factories, &ModuleFactory::GetSmpte2110ModuleCount);
}

std::shared_ptr<Smpte2110Module> UniversalModuleFactory::GetSmpte2110Module(size_t index) const
{
    return FindModule(m_Factories, &ModuleFactory::GetSmpte2110ModuleCount, &ModuleFactory::GetSmpte2110Module, index);
}

size_t UniversalModuleFactory::GetAsiSdiModuleCount() const
{
    return CountModules(m_Factories, &ModuleFactory::GetAsiSdiModuleCount);
}

std::shared_ptr<AsiSdiModule> UniversalModuleFactory::GetAsiSdiModule(size_t index) const
{
    return FindModule(m_Factories, &ModuleFactory::GetAsiSdiModuleCount, &ModuleFactory::GetAsiSdiModule, index);
}

size_t UniversalModuleFactory::GetDvbModuleCount() const
{
    return CountModules(m_Factories, &ModuleFactory::GetDvbModuleCount);
}

std::shared_ptr<DvbModule> UniversalModuleFactory::GetDvbModule(size_t index) const
{
    return FindModule(m_Factories, &ModuleFactory::GetDvbModuleCount, &ModuleFactory::GetDvbModule, index);
}

size_t UniversalModuleFactory::GetAtsc3ModuleCount() const
{
    return CountModules(m_Factories, &ModuleFactory::GetAtsc3ModuleCount);
}

std::shared_ptr<Atsc3Module> UniversalModuleFactory::GetAtsc3Module(size_t index) const
{
    return FindModule(m_Factories, &ModuleFactory::GetAtsc3ModuleCount, &ModuleFactory::GetAtsc3Module, index);
}

} // namespace Vyr
