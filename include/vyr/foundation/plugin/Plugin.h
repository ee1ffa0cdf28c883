#pragma once

#include <vyr/Export.h>

#include <map>
#include <mutex>
#include <string>

namespace Vyr {

/// The process-wide loader of plug-ins, which closes them again at exit: destroy their products before that.
///
/// Thread-safe. To get a product, call CreatePluginProduct (PluginFactory.h).
class VYR_API Plugin {
public:
    static Plugin& Instance();

    /// Opens "libvyr-<name>.so", from the dynamic loader's search path or from beside this library, and calls its
    /// InitializePlugin, once. A failure is logged, and the next call tries again; success shows in the registries.
    void Initialize(std::string const& name);

private:
    Plugin() = default;
    ~Plugin();

    std::recursive_mutex m_Mutex; ///< Held during an entry point, which may load another plug-in.
    std::map<std::string, void*> m_Plugins;
};

} // namespace Vyr
