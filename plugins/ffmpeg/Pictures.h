#pragma once

namespace Vyr::Libav {

/// Each registers its product under the plug-in's name.
void RegisterScaler(char const* pluginName);
void RegisterDeinterlacer(char const* pluginName);
void RegisterSubtitleOverlay(char const* pluginName);

} // namespace Vyr::Libav
