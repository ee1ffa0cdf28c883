#pragma once

#include <vyr/foundation/plugin/PluginFactory.h>

/// The entry point that every plug-in "libvyr-<name>.so" defines, in the global namespace; this declaration exports it.
/// The loader calls it once, and it registers the plug-in's products under the plug-in's name:
///
///     void InitializePlugin()
///     {
///         Vyr::RegisterPluginProduct<Vyr::TextCompressor, ZlibCompressor>("zlib");
///     }
extern "C" __attribute__((visibility("default"))) void InitializePlugin();
