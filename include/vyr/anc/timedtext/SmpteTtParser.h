#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Vyr {

/// Orders texts byte by byte, but runs of digits by their value: "r1_2" comes before "r1_10".
struct VYR_API NaturalOrder_t {
    bool operator()(std::string_view a, std::string_view b) const;
};

/// Reads SMPTE-TT (TTML) documents into tables of styles, regions and captions.
///
/// Each paragraph is a caption, wherever it stands in the body, with the times, region and style that it has or
/// takes from the elements about it as TTML 1 sets out. Elements are known by their local names, whatever their
/// prefix. A section or element that cannot be read is logged and left out, and the rest is still handed on. One
/// caller at a time; listeners run on its thread.
class VYR_API SmpteTtParser {
public:
    /// Attribute values are cut to this many bytes.
    static constexpr size_t MAX_ATTRIBUTE_SIZE = 256;

    /// The texts are as written, and empty where the attribute is absent.
    struct Style_t {
        std::string fontFamily;
        std::string textAlign;
        std::string backgroundColor;
        std::string color;
        std::string displayAlign;
        float fontSize = 0; ///< in whatever unit it was given
    };

    /// A region, in whatever units it was given.
    struct Layout_t {
        float originX = 0;
        float originY = 0;
        float extentX = 0;
        float extentY = 0;
    };

    struct Caption_t {
        double begin = 0; ///< seconds
        double end = 0;
        std::string region; ///< a key of `layouts`
        /// A key of `styles`: the style element that the caption or an element about it names, when the caption's
        /// style is that element's alone, and otherwise "#" and the caption's key.
        std::string style;
        std::string backgroundColor;
        std::string text; ///< UTF-8, its white space as TTML presents it, each line break as "<br/>"
        /// Where its paragraph stands in the document, counted from 0: of captions that begin together in one
        /// region, the one written first is shown first.
        size_t order = 0;
    };

    /// The keys are xml:id values; captions without one are named "Pcount_0", "Pcount_1" and so on. A document
    /// without regions shows its captions in one under the key "", which covers the whole screen.
    struct SmpteData_t {
        uint64_t timescale = 0;
        std::map<std::string, Style_t> styles;
        std::map<std::string, Layout_t> layouts;
        std::map<std::string, Caption_t, NaturalOrder_t> captions;
    };

    using Listener = Qen::CFunctor<void(unsigned int program, SmpteData_t const&)>;

    void Subscribe(Listener const& listener) { m_Listeners.Subscribe(listener); }
    void Unsubscribe(Listener const& listener) { m_Listeners.Unsubscribe(listener); }

    /// Parses one whole document. `timescale` is the number of ticks in a second, unless the document gives its own
    /// tick rate.
    void ReceiveSmpteTt(unsigned int program, ByteSlice const& document, uint64_t timescale);

private:
    Qen::CDelegate<void(unsigned int, SmpteData_t const&)> m_Listeners;
};

} // namespace Vyr
