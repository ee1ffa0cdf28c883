#pragma once

#include <vyr/Export.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

namespace Vyr {

/// Makes one plug-in's products of the interface T. It belongs to the plug-in and lives as long as that is loaded.
template <typename T>
class IPluginRegistrar {
public:
    /// May return null.
    virtual std::unique_ptr<T> Create() = 0;

protected:
    ~IPluginRegistrar() = default;
};

/// What every PluginFactory is made of, whatever its product.
class VYR_API PluginRegistry {
protected:
    /// The process's one registry for a product interface, made by `create` on first use and never destroyed.
    /// Registries are kept in this library, by the interface's name, so that neither symbol visibility nor the way a
    /// plug-in was linked can give a shared object a copy of its own.
    static PluginRegistry& Share(std::type_info const& product, PluginRegistry* (*create)());

    void SetRegistrar(std::string const& pluginName, void* registrar);
    void* FindRegistrar(std::string const& pluginName) const;
    /// Loads the plug-in first, and reports a miss.
    void* LoadRegistrar(std::string const& pluginName) const;

private:
    mutable std::mutex m_Mutex;
    std::map<std::string, void*> m_Registrars;
};

/// The registrars of the product interface T by plug-in name: one object in the process. Thread-safe.
template <typename T>
class PluginFactory : private PluginRegistry {
public:
    static PluginFactory& Instance()
    {
        return static_cast<PluginFactory&>(Share(typeid(T*), []() -> PluginRegistry* { return new PluginFactory; }));
    }

    /// Replaces what stood under that name. The registrar is not owned.
    void Register(std::string const& pluginName, IPluginRegistrar<T>* registrar)
    {
        SetRegistrar(pluginName, registrar);
    }

    /// Null when there is none. Loads nothing.
    IPluginRegistrar<T>* Find(std::string const& pluginName) const
    {
        return static_cast<IPluginRegistrar<T>*>(FindRegistrar(pluginName));
    }

private:
    template <typename Product>
    friend std::unique_ptr<Product> CreatePluginProduct(std::string const& pluginName);

    PluginFactory() = default;
};

/// Loads the plug-in if need be and makes one of its products, which must be destroyed before the process exits.
/// Without a registrar it prints "No plugin found for <name>" on standard output and returns null. Thread-safe.
template <typename T>
std::unique_ptr<T> CreatePluginProduct(std::string const& pluginName)
{
    auto* const registrar = static_cast<IPluginRegistrar<T>*>(PluginFactory<T>::Instance().LoadRegistrar(pluginName));
    return registrar != nullptr ? registrar->Create() : nullptr;
}

/// Offers default-constructed `Implementation`s as a plug-in's products of the interface T.
template <typename T, typename Implementation>
void RegisterPluginProduct(std::string const& pluginName)
{
    struct Registrar final : IPluginRegistrar<T> {
        std::unique_ptr<T> Create() override { return std::make_unique<Implementation>(); }
    };
    static Registrar registrar;
    PluginFactory<T>::Instance().Register(pluginName, &registrar);
}

} // namespace Vyr
