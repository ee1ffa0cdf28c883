/*
 * Registers the plug-in's Base64, RSA and SHA products under one name.
 */
#include "Products.h"

#include <vyr/foundation/plugin/PluginEntry.h>

void InitializePlugin()
{
    char const* const name = "openssl";

    Vyr::OpenSsl::RegisterBase64(name);
    Vyr::OpenSsl::RegisterRsa(name);
    Vyr::OpenSsl::RegisterSha(name);
}
