/*
 * Registers a greeter as "greeter" when the entry point runs; the host asks for that name and
 * expects exactly this text.
 */
#include "Greeter.h"

#include <vyr/foundation/plugin/PluginFactory.h>

namespace {

class PoliteGreeter final : public Greeter {
public:
    std::string Greet() const override { return "Good day"; }
};

} // namespace

extern "C" VYR_API void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Greeter, PoliteGreeter>("greeter");
}
