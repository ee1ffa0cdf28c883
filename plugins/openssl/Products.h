#pragma once

namespace Vyr::OpenSsl {

/// Each registers a product under the plug-in's name.
void RegisterBase64(char const* pluginName);
void RegisterRsa(char const* pluginName);
void RegisterSha(char const* pluginName);

} // namespace Vyr::OpenSsl
