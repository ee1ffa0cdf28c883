#pragma once

namespace Vyr::Libav {

/// Registers DesCrypto and AesCrypto under the plug-in's name.
void RegisterCiphers(char const* pluginName);

} // namespace Vyr::Libav
