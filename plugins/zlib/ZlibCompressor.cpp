/*
 * Inflates gzip data into a string of limited size and registers this as the "zlib" product. The
 * text is kept only when the stream reaches its proper end.
 */
#include <vyr/atsc3/signalling/TextCompressor.h>
#include <vyr/foundation/plugin/PluginEntry.h>

#include <zlib.h>

#include <array>
#include <climits>

namespace Vyr {
namespace {

class ZlibCompressor final : public TextCompressor {
public:
    bool Decompress(ByteSlice const& compressed, std::string& text, size_t length) override
    {
        // Adding 16 makes zlib expect a gzip header and trailer.
        constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS;

        text.clear();
        z_stream stream{};
        if (inflateInit2(&stream, GZIP_WINDOW_BITS) != Z_OK)
            return false;
        stream.next_in = compressed.data();
        // The smallest value wins, so a length beyond the slice cannot cause a read past its end.
        stream.avail_in = static_cast<uInt>(std::min({length, compressed.size(), size_t{UINT_MAX}}));

        std::array<unsigned char, 16384> piece;
        int result = Z_OK;
        // Truncated input ends the loop too: inflate returns Z_BUF_ERROR when it can make no
        // progress.
        while (result == Z_OK && text.size() <= MAX_TEXT_SIZE) {
            stream.next_out = piece.data();
            stream.avail_out = piece.size();
            result = inflate(&stream, Z_NO_FLUSH);
            text += AsText({piece.data(), stream.next_out});
        }
        inflateEnd(&stream);

        bool const isWhole = result == Z_STREAM_END && text.size() <= MAX_TEXT_SIZE;
        if (!isWhole)
            text.clear();
        return isWhole;
    }
};

} // namespace
} // namespace Vyr

void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Vyr::TextCompressor, Vyr::ZlibCompressor>("zlib");
}
