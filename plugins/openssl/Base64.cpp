#include "Products.h"

#include <vyr/foundation/plugin/Base64Crypto.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <openssl/evp.h>

#include <climits>
#include <string>

namespace Vyr::OpenSsl {
namespace {

constexpr std::string_view WHITE_SPACE = " \t\r\n";
constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class Base64 final : public Base64Crypto {
public:
    // Senders wrap and indent even what should be a single line, so white space is passed over in any case.
    bool Decode(ByteSlice const& text, ByteSlice& decoded, bool /*singleLine*/) override
    {
        std::string symbols(AsText(text));
        std::erase_if(symbols, [](char symbol) { return WHITE_SPACE.find(symbol) != std::string_view::npos; });

        // EVP_DecodeBlock reads '=' as zero bits wherever it stands, and counts those among the result.
        size_t const padding = symbols.ends_with("==") ? 2 : symbols.ends_with('=') ? 1 : 0;
        if (symbols.size() % 4 != 0 || symbols.size() > INT_MAX ||
            symbols.find_first_not_of(ALPHABET) < symbols.size() - padding)
            return false;

        ByteSlice const bytes(symbols.size() / 4 * 3);
        if (EVP_DecodeBlock(bytes.data(), AsBytes(symbols).data(), static_cast<int>(symbols.size())) < 0)
            return false;
        decoded = bytes.Sub(0, bytes.size() - padding);
        return true;
    }
};

} // namespace

void RegisterBase64(char const* pluginName)
{
    RegisterPluginProduct<Base64Crypto, Base64>(pluginName);
}

} // namespace Vyr::OpenSsl
