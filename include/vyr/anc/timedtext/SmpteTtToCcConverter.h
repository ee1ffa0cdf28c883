#pragma once

#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/anc/timedtext/RowInfo.h>
#include <vyr/anc/timedtext/SmpteTtToNtscGenerator.h>
#include <vyr/es/core/CcPacket.h>

#include <array>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace Vyr {

/// Turns parsed timed text into CEA-708 service 1 and CEA-608 pop-on captions, as ATSC A/53 cc_data.
///
///     parser.Subscribe({&converter, &SmpteTtToCcConverter::Receive});
///
/// Each time at which captions begin gives a window of what is then on screen: the captions that begin, each in place
/// of what its region showed, and those of other regions that still run. The windows go out in time order, all packets
/// of a window carry its time, and a window stays on screen until the next one replaces it. A window that shows what
/// the program's screen shows already is not sent. Not thread-safe; listeners run inside Receive and may keep the
/// packet.
class VYR_API SmpteTtToCcConverter : public Qen::CPublisher<void(unsigned int program, CcPacket_t const&)> {
public:
    using Style_t = SmpteTtParser::Style_t;
    using Layout_t = SmpteTtParser::Layout_t;
    using Caption_t = SmpteTtParser::Caption_t;
    using CcFieldIds_e = CcPacket_t::CaptionData_t::Type_e;

    /// The forms of a line break. A caption is cut at the first of them that it holds.
    static constexpr std::array<std::string_view, 3> LINE_BREAK = {"<br/>", "<br></br>", "<br />"};

    /// Further rows are dropped. A screen has 15.
    static constexpr size_t MAX_ROWS_PER_WINDOW = 256;
    static constexpr size_t MAX_ROWS_PER_DOCUMENT = 16384;

    void Receive(unsigned int program, SmpteTtParser::SmpteData_t const& document);

    // CEA-708 commands. Window ids run from 0 to 7.

    /// A visible window of 32 columns and up to 12 rows whose upper left corner stands at the region's origin, taken
    /// as a percentage; a display alignment of "center" or "after" sets the middle or the bottom of the window's left
    /// edge at the middle or the bottom of the region's.
    static ByteSlice DefineWindow(Layout_t const& region, uint8_t windowId, size_t rowCount,
                                  std::string_view displayAlign = {});
    static ByteSlice SetCurrentWindow(uint8_t windowId);
    static ByteSlice DeleteWindow(uint8_t windowId);
    /// These three write at `out` and return the length: 2 (0 for an id above 7), 3 and 7 bytes.
    static uint8_t ClearWindow(uint8_t* out, uint8_t windowId);
    static uint8_t SetPenLocation(uint8_t* out, size_t row);
    static uint8_t SetPenAttributeAndColor(Style_t const& style, uint8_t* out);
    /// The font_style and pen_size of a style.
    static uint8_t GetFont(std::string_view fontFamily);
    static uint8_t GetFontSize(float fontSize);

    /// ORs the service number into a service block header, and returns its length: 1, 2 from service 7 on, and 0 with
    /// a log line above 31.
    static uint8_t BuildBlockHeader(uint8_t* out, uint8_t service);
    /// Copies the text and returns its length; 0, with a log line, when it does not fit.
    static size_t SetBlockData(ByteSlice const& destination, std::string_view text);
    /// Whole service blocks. The first holds the code, the parameter unless it is 0, and ETX.
    static ByteSlice BuildC0Block(uint8_t service, uint8_t code, uint8_t parameter = 0);
    static ByteSlice BuildSetPenLocationBlock(uint8_t service, size_t row);
    static ByteSlice BuildSetPenAttributeAndColorBlock(Style_t const& style, uint8_t service);

    // How a caption relates to the rows of a window. `lineBreak` is an index of LINE_BREAK.

    /// No key that both windows hold has different texts.
    static bool IsSameWindow(CaptionWindow const& a, CaptionWindow const& b);
    /// The caption continues a row, which is then updated from it but keeps its begin time.
    static bool IsTextDuplicateInWindow(Caption_t const& caption, CaptionWindow& window);
    /// The caption's first line continues a row, whose begin time is given out.
    static bool IsLineBreakTextDuplicateInWindow(Caption_t const& caption, CaptionWindow const& window,
                                                 size_t lineBreak, double& begin);
    /// The caption continues the text, a break at the text's end aside.
    static bool IsTextDuplicate(Caption_t const& caption, std::string_view text, size_t lineBreak);
    /// The caption's region is taken in the window, or would lie above its first row.
    static bool IsNewWindowRegion(Caption_t const& caption, CaptionWindow const& window);

private:
    struct ProgramContext_t {
        uint8_t sequenceNumber = 0;
        uint8_t service = 1;
        uint8_t currentWindowId = 0;
        uint8_t previousWindowId = 4;
        CaptionWindow lastWindow;
    };

    void UpdateProgramContext(unsigned int program);
    void UpdateCurrentWindowId();
    std::vector<CaptionWindow> CreateWindowArray(SmpteTtParser::SmpteData_t const& document);

    /// Of a window whose first row is `top`.
    ByteSlice BuildC1WindowBlock(RowInfo_t const& top, uint8_t service, uint8_t windowId, size_t rowCount) const;
    /// Starts a packet of text blocks with as much of the text as it holds, and returns how much that is.
    size_t BuildTextIntoChannel(std::string_view text, uint8_t service);
    bool AddBlockDataToChannel(ByteView block, bool start, bool end);
    void ClearChannel();

    void BuildCaptionChannelPacket(unsigned int program, CaptionWindow const& window);
    void ProcessChannelData(unsigned int program, Pcr const& pts);
    void SendCcPacket(unsigned int program, ByteView dtvcc, Pcr const& pts, bool start);
    void SendNtscCcPacket(unsigned int program, Pcr const& pts, SmpteTtToNtscGenerator::NtscCodePair_t const& pair);

    std::map<unsigned int, ProgramContext_t> m_Programs;
    /// Of the document being converted.
    ProgramContext_t* m_Context = nullptr;
    uint64_t m_Timescale = 0;

    /// The DTVCC packet being assembled; zero from m_ChannelSize on.
    std::array<uint8_t, 128> m_Channel{};
    size_t m_ChannelSize = 0;
    SmpteTtToNtscGenerator m_NtscGenerator;
};

} // namespace Vyr
