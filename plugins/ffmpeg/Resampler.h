#pragma once

namespace Vyr::Libav {

/// Registers the SoundSampleRateConverter under the plug-in's name.
void RegisterResampler(char const* pluginName);

} // namespace Vyr::Libav
