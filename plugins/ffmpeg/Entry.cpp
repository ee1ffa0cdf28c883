#include <vyr/foundation/plugin/PluginEntry.h>

void InitializePlugin()
{
    [[maybe_unused]] char const* const name = "ffmpeg";

    // Decoders and encoders

    // Pictures

    // Sound

    // Ciphers
}
