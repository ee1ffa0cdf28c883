#include <vyr/foundation/plugin/Plugin.h>

#include <qen/Log.h>
#include <qen/Str.h>

#include <dlfcn.h>
#include <unistd.h>

namespace Vyr {
namespace {

/// The directory of this library with its closing slash; empty when unknown.
std::string GetOwnDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetOwnDirectory), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string const path = info.dli_fname;
    return path.substr(0, path.rfind('/') + 1);
}

void* OpenLibrary(std::string const& fileName)
{
    if (void* const handle = dlopen(fileName.c_str(), RTLD_LAZY))
        return handle;

    // Our run path is not searched when something wraps dlopen, as sanitizers and profilers do.
    std::string const besideUs = GetOwnDirectory() + fileName;
    return access(besideUs.c_str(), F_OK) == 0 ? dlopen(besideUs.c_str(), RTLD_LAZY) : nullptr;
}

char const* GetLoaderError()
{
    char const* const error = dlerror();
    return error != nullptr ? error : "unknown";
}

} // namespace

Plugin& Plugin::Instance()
{
    static Plugin instance;
    return instance;
}

Plugin::~Plugin()
{
    for (auto const& [name, handle] : m_Plugins)
        if (dlclose(handle) != 0)
            Qen::MyPrintf("dlcose error: %s", GetLoaderError());
}

void Plugin::Initialize(std::string const& name)
{
    std::lock_guard const lock(m_Mutex);
    if (m_Plugins.contains(name))
        return;

    void* const handle = OpenLibrary(Qen::Str::Format("libvyr-%s.so", name.c_str()));
    if (handle == nullptr) {
        Qen::MyPrintf("dlopen error: %s", GetLoaderError());
        return;
    }

    auto const entry = reinterpret_cast<void (*)()>(dlsym(handle, "InitializePlugin"));
    if (entry == nullptr) {
        Qen::MyPrintf("dlsym InitializePlugin error: %s", GetLoaderError());
        dlclose(handle);
        return;
    }

    m_Plugins.emplace(name, handle); // first, in case the entry point asks for a product of its own
    entry();
}

} // namespace Vyr
