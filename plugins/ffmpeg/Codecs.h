#pragma once

namespace Vyr::Libav {

/// Each registers a family of products under the plug-in's name.
void RegisterAudioDecoders(char const* pluginName);
void RegisterAudioEncoders(char const* pluginName);
void RegisterVideoDecoders(char const* pluginName);
void RegisterVideoEncoders(char const* pluginName);

} // namespace Vyr::Libav
