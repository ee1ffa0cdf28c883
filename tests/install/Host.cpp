// Uses a product of the plug-in "greeter", and loads every plug-in that is named on the command line.

#include "Greeter.h"

#include <vyr/foundation/plugin/Plugin.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    auto const greeter = Vyr::CreatePluginProduct<Greeter>("greeter");
    if (!greeter || greeter->Greet() != "Good day")
        return 1;

    for (int i = 1; i < argc; ++i) {
        std::string const name = argv[i];
        Vyr::Plugin::Instance().Initialize(name);
        if (!dlopen(("libvyr-" + name + ".so").c_str(), RTLD_LAZY | RTLD_NOLOAD))
            return 1;
        std::printf("loaded %s\n", name.c_str());
    }
}
