#pragma once

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>

namespace Vyr {

/// The product of a plug-in; null, with a log line that has `description` in it, when there is none.
template <typename Product>
std::unique_ptr<Product> ObtainProduct(char const* pluginName, char const* description)
{
    std::unique_ptr<Product> product = CreatePluginProduct<Product>(pluginName);
    if (!product)
        Qen::MyPrintf("Failed to create %s instance.", description);
    return product;
}

/// The three stages of a decode chain, which exist together or not at all.
template <typename Defragmenter, typename Extractor, typename Decoder>
struct DecodeStages_t {
    std::unique_ptr<Defragmenter> defragmenter;
    std::unique_ptr<Extractor> extractor;
    std::unique_ptr<Decoder> decoder;

    template <typename CodecDefragmenter, typename CodecExtractor, typename Product>
    static DecodeStages_t Make(char const* pluginName, char const* description)
    {
        std::unique_ptr<Product> product = ObtainProduct<Product>(pluginName, description);
        if (!product)
            return {};
        return {std::make_unique<CodecDefragmenter>(), std::make_unique<CodecExtractor>(), std::move(product)};
    }
};

} // namespace Vyr
