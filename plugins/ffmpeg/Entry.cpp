/*
 * Serves as the entry point of the plug-in and registers its decoders, encoders, picture and sound
 * processors and ciphers, all under one name.
 */
#include "Ciphers.h"
#include "Codecs.h"
#include "Pictures.h"
#include "Resampler.h"

#include <vyr/foundation/plugin/PluginEntry.h>

void InitializePlugin()
{
    char const* const name = "ffmpeg";

    // Decoders and encoders
    Vyr::Libav::RegisterAudioDecoders(name);
    Vyr::Libav::RegisterAudioEncoders(name);
    Vyr::Libav::RegisterVideoDecoders(name);
    Vyr::Libav::RegisterVideoEncoders(name);

    // Pictures
    Vyr::Libav::RegisterScaler(name);
    Vyr::Libav::RegisterDeinterlacer(name);
    Vyr::Libav::RegisterSubtitleOverlay(name);

    // Sound
    Vyr::Libav::RegisterResampler(name);

    // Ciphers
    Vyr::Libav::RegisterCiphers(name);
}
