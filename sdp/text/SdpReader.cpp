/*
 * Fills an Sdp record from session description text. SetMessage reads the session lines first and
 * then the streams: CutIntoSections splits the text at its media lines and settles the connection
 * and leg of each section, and the functions after it turn one section into one record. A stream's
 * `attributes` grows in the order in which its lines are read, and SdpWriter.cpp writes them in
 * that order, so moving a read moves a line of the output. Sections are views, so the text has to
 * stay in place while they are in use.
 */
#include <vyr/sdp/model/Sdp.h>

#include "sdp/text/Scanning.h"
#include "sdp/text/Vocabulary.h"

namespace Vyr {
namespace {

using namespace SdpText;
using Attribute = Sdp::MediaAttributes_e;

constexpr std::string_view MEDIA_KEY = "m=";
constexpr std::string_view VIDEO_KEY = "m=video";
constexpr std::string_view AUDIO_KEY = "m=audio";
constexpr std::string_view MID_KEY = "a=mid:";

/// One media section, with what it takes from the text around it.
struct Section_t {
    std::string_view text;
    // The value of the section's own "c=" line, or else of the session's.
    std::string_view connection;
    // Stays primary unless a mid line in this section or a later one says otherwise.
    Sdp::MidType_e leg = Sdp::MidType_e::Primary;
};

/// The lines that precede the first media line.
std::string_view UpToMediaLine(std::string_view text)
{
    // Whole lines are taken, so an "m=" in the middle of a line ends nothing. Without a media line
    // `rest` runs empty and the result is the whole text.
    auto rest = text;
    while (!rest.empty() && !rest.starts_with(MEDIA_KEY))
        TakeLine(rest);
    // The line ends count as well, so a caller can cut the result off the front of its text by
    // size.
    return text.substr(0, text.size() - rest.size());
}

// The sections come in the order of the text, and a text without a media line gives none. What
// follows the last section within the limit is not read.
std::vector<Section_t> CutIntoSections(std::string_view text)
{
    // Sections inherit values of any length, so without a limit memory would grow with the square of the text.
    constexpr size_t MAX_SECTION_COUNT = 1024;

    auto const session = UpToMediaLine(text);
    auto const sessionConnection = FindLine(session, "c=").value_or("");
    text.remove_prefix(session.size());

    std::vector<Section_t> sections;
    size_t firstWithoutLeg = 0;
    while (!text.empty() && sections.size() < MAX_SECTION_COUNT) {
        // The section's own media line is taken off first, or UpToMediaLine would stop at it at
        // once. With CRLF, "m=video 5000 RTP/AVP 96" has 25 characters and "a=mid:primary" has 15,
        // so the two make a section of 40. Each turn removes at least the media line, which is
        // what ends the loop.
        auto body = text;
        TakeLine(body);
        auto const section = text.substr(0, text.size() - body.size() + UpToMediaLine(body).size());
        text.remove_prefix(section.size());
        sections.push_back({section, FindLine(section, "c=").value_or(sessionConnection)});

        // A mid line ends a whole leg, so it also speaks for the sections before its own.
        if (FindLine(section, MID_KEY)) {
            // If a video section has no mid line and the audio section after it has
            // "a=mid:secondary", `firstWithoutLeg` is still 0 here: both become secondary, and it
            // moves on to 2.
            auto const leg = Sdp::SetMidAttribute(section);
            while (firstWithoutLeg < sections.size())
                sections[firstWithoutLeg++].leg = leg;
        }
    }
    return sections;
}

// The value of the first such line, without blanks around it. It is a view of the section, not of
// the key, which is gone when this returns.
std::optional<std::string_view> FindAttribute(std::string_view section, Attribute attribute)
{
    // The word for a source filter ends in a blank, for the writer's sake. Trimmed, it also finds
    // a line that has no blank after the colon.
    auto const value = FindLine(section, std::string("a=").append(Trim(WordOf(attribute))));
    return value ? std::optional(Trim(*value)) : std::nullopt;
}

/// The attribute's value, if the section has its line; the stream then lists it. For rtpmap and fmtp the value begins
/// after the payload type.
std::optional<std::string_view> ReadAttribute(std::string_view section, Attribute attribute, Sdp::StreamInfo_t& stream)
{
    auto value = FindAttribute(section, attribute);
    if (!value)
        return std::nullopt;
    // Listed even if the value turns out to be unknown; the writer decides then whether the line
    // can be filled.
    stream.attributes.push_back(attribute);
    // "96 raw/90000" becomes "raw/90000". The payload type itself is taken from the media line, in
    // ReadTransport.
    if (attribute == Attribute::Rtpmap || attribute == Attribute::Fmtp)
        TakeWord(*value);
    return value;
}

/// A record with the fields of the media, connection and source-filter lines.
template <class Stream>
Stream ReadTransport(Section_t const& section)
{
    // A line or word that is missing leaves its field empty, since taking a word from an empty
    // text gives an empty word.
    Stream stream;
    stream.midType = section.leg;

    // RFC 4566, 5.14: m=<media> <port> <proto> <fmt>
    auto media = FindLine(section.text, MEDIA_KEY).value_or("");
    // From "video 5000 RTP/AVP 96" this skips the kind, keeps 5000, skips the protocol and leaves
    // "96". If several formats are listed, all of them stay in the payload type.
    TakeWord(media);
    stream.port = TakeWord(media);
    TakeWord(media);
    stream.payloadType = media;

    // RFC 4566, 5.7: c=<nettype> <addrtype> <address>[/<ttl>]
    auto connection = section.connection;
    TakeWord(connection);
    TakeWord(connection);
    // Without a slash the whole rest is the address, and the time to live is empty.
    stream.connectionAddress = TakeUntil(connection, "/");
    stream.ttl = connection;

    // RFC 4570, 3: a=source-filter: <mode> <nettype> <addrtype> <destination> <sources>
    auto filter = FindAttribute(section.text, Attribute::SourceFilter).value_or("");
    // Only an including filter is kept. It is listed here and not through ReadAttribute, which
    // would also list a filter of another mode.
    if (TakeWord(filter) == "incl") {
        TakeWord(filter);
        TakeWord(filter);
        // The destination is dropped, as the writer puts the connection address in its place. All
        // the sources that follow stay together in one field.
        TakeWord(filter);
        stream.sourceAddress = filter;
        stream.attributes.push_back(Attribute::SourceFilter);
    }
    return stream;
}

/// RFC 7273, 4.8: a=ts-refclk:<kind>=<value>
void ReadRefClock(std::string_view section, Sdp::StreamInfo_t& stream)
{
    // Without the line the fields keep what they had, which for a video stream may be the clock of
    // the first one.
    if (auto clock = ReadAttribute(section, Attribute::TsRefClk, stream)) {
        stream.refClockType = Sdp::GetRefClkAttribute(section);
        // The kind goes up to the first "=", so "localmac=<address>" leaves the address, and a
        // later "=" remains part of the value.
        TakeUntil(*clock, "=");
        stream.refClock = *clock;
    }
}

void ReadMediaClock(std::string_view section, Sdp::StreamInfo_t& stream)
{
    if (auto const clock = ReadAttribute(section, Attribute::MediaClk, stream))
        stream.mediaClock = *clock;
}

// Copies the values but adds nothing to `attributes`, so the writer gives no clock lines to a
// stream that only inherited its clocks.
void InheritClocks(Sdp::StreamInfo_t const& from, Sdp::StreamInfo_t& to)
{
    to.refClockType = from.refClockType;
    to.refClock = from.refClock;
    to.mediaClock = from.mediaClock;
}

// For a video section without an fmtp line. The sender type is not among the fields taken over.
void InheritFormat(Sdp::VideoInfo_t const& from, Sdp::VideoInfo_t& to)
{
    to.sampling = from.sampling;
    to.width = from.width;
    to.height = from.height;
    to.exactFrameRate = from.exactFrameRate;
    to.depth = from.depth;
    to.tcs = from.tcs;
    to.packingMode = from.packingMode;
    to.colorimetry = from.colorimetry;
    to.interlace = from.interlace;
    to.segmented = from.segmented;
    to.maxUdp = from.maxUdp;
    to.par = from.par;
    to.vTotal = from.vTotal;
    to.hTotal = from.hTotal;
}

// Ancillary data comes under "m=video" too, so only the encoding name in the rtpmap line tells it
// from a picture.
bool IsAncillary(Section_t const& section)
{
    return FindAttribute(section.text, Attribute::Rtpmap).value_or("").find("smpte291") != std::string_view::npos;
}

Sdp::AncillaryInfo_t ReadAncillary(Section_t const& section)
{
    auto ancillary = ReadTransport<Sdp::AncillaryInfo_t>(section);
    if (auto encoding = ReadAttribute(section.text, Attribute::Rtpmap, ancillary)) {
        // "smpte291/90000" leaves "90000"; the name is a constant in the writer.
        TakeUntil(*encoding, "/");
        ancillary.clockRate = *encoding;
    }
    Sdp::SetAncillaryFmtpAttributes(section.text, ancillary);
    ReadRefClock(section.text, ancillary);
    ReadMediaClock(section.text, ancillary);
    return ancillary;
}

Sdp::AudioInfo_t ReadAudio(Section_t const& section)
{
    auto audio = ReadTransport<Sdp::AudioInfo_t>(section);
    Sdp::SetAudioRtpmapAttributes(section.text, audio);
    Sdp::SetAudioFmtpAttributes(section.text, audio);
    ReadRefClock(section.text, audio);
    // The text has to match a word of the table exactly: "0.250" is found, while "0.25" gives
    // `Unknown`.
    if (auto const packetTime = ReadAttribute(section.text, Attribute::Ptime, audio))
        audio.packetTime = ValueOf<Sdp::AudioPacketTime_e>(*packetTime);
    ReadMediaClock(section.text, audio);
    return audio;
}

/// SMPTE ST 2110-30, 6.2.2: a grouping symbol, or "U" with the number of channels. The record has room for one such
/// number only, so a "U" of another size than the first is unknown.
void ReadChannelGroup(std::string_view group, Sdp::AudioInfo_t& audio)
{
    using Symbol = Sdp::AudioChannelSymbol_e;
    auto& order = audio.channelOrder;
    // A "U" followed by anything but digits goes to the table like the other symbols, and so does
    // an empty group.
    if (!group.starts_with('U') || group.find_first_not_of("0123456789", 1) != std::string_view::npos) {
        order.push_back(ValueOf<Symbol>(group));
        return;
    }
    auto const size = group.substr(1);
    // The first number sets the size for the record: after "U02", another "U02" is undefined, but
    // "U04" is unknown. The sizes are compared as text.
    if (audio.undefinedGroupSuffix.empty())
        audio.undefinedGroupSuffix = size;
    order.push_back(size == audio.undefinedGroupSuffix ? Symbol::Undefined : Symbol::Unknown);
}

/// RFC 4566, 5.2: o=<username> <sess-id> <sess-version> <nettype> <addrtype> <address>
void ReadOrigin(std::string_view origin, Sdp::SessionInfo_t& session)
{
    // A word that is missing leaves the field as it was instead of clearing it.
    auto const readWord = [&](std::string& field) {
        if (auto const word = TakeWord(origin); !word.empty())
            field = word;
    };

    // Not TakeWord, which would skip leading blanks: in "o= 7 1 IN IP4 <address>" the user name is
    // empty, and 7 has to remain for the session identifier.
    session.userName = TakeUntil(origin, BLANKS);
    readWord(session.sessionId);
    readWord(session.sessionVersion);
    TakeWord(origin);
    // Any type but "IP4" counts as IP6, and a missing one changes nothing.
    if (auto const type = TakeWord(origin); !type.empty())
        session.addressType =
            type == WordOf(Sdp::AddressType_e::Ip4) ? Sdp::AddressType_e::Ip4 : Sdp::AddressType_e::Ip6;
    readWord(session.originAddress);
}

} // namespace

// An empty text leaves the record untouched. The video and audio readers each cut the whole text
// again and pick the sections of their own kind.
void Sdp::SetMessage(std::string_view text)
{
    if (text.empty())
        return;
    SetSessionInfo(text);
    if (FindLine(text, VIDEO_KEY))
        SetVideoInfo(text);
    if (FindLine(text, AUDIO_KEY))
        SetAudioInfo(text);
}

void Sdp::SetSessionInfo(std::string_view text)
{
    // Media sections may have lines with the same keys, such as "i=", so the search ends before
    // the first of them.
    auto const session = UpToMediaLine(text);
    if (auto const origin = FindLine(session, "o="))
        ReadOrigin(*origin, m_Session);
    m_Session.sessionName = FindLine(session, "s=").value_or("");
    if (auto const information = FindLine(session, "i="))
        m_Session.information = *information;

    auto timing = FindLine(session, "t=").value_or("");
    // "0 0" gives the first 0 as the start and the rest as the stop. Without the line both are
    // empty.
    m_Session.startTime = TakeWord(timing);
    m_Session.stopTime = timing;

    auto group = FindLine(session, "a=group:").value_or("");
    // Only the kind of group is kept. The tags after it are dropped, as the writer names the legs
    // itself.
    m_Session.groupType = TakeWord(group) == "DUP" ? GroupType_e::Duplicate : GroupType_e::None;
}

void Sdp::SetVideoInfo(std::string_view text)
{
    // Both lists are filled from "m=video" sections, so both start anew.
    m_Video.clear();
    m_Ancillary.clear();
    for (auto const& section : CutIntoSections(text)) {
        if (!section.text.starts_with(VIDEO_KEY))
            continue;
        if (IsAncillary(section)) {
            m_Ancillary.push_back(ReadAncillary(section));
            continue;
        }
        auto video = ReadTransport<VideoInfo_t>(section);
        // Comes before the clock reads below, so that a section's own lines replace what it
        // inherits. The first video stream has nothing to inherit.
        if (!m_Video.empty())
            InheritClocks(m_Video.front(), video);
        // The value is not used, since the writer has a constant for it, but the call lists the
        // attribute.
        ReadAttribute(section.text, Attribute::Rtpmap, video);
        SetVideoFmtpAttributes(section.text, video);
        ReadRefClock(section.text, video);
        ReadMediaClock(section.text, video);
        // Added last, because SetVideoFmtpAttributes takes the front of `m_Video` for an earlier
        // stream.
        m_Video.push_back(std::move(video));
    }
}

void Sdp::SetAudioInfo(std::string_view text)
{
    m_Audio.clear();
    for (auto const& section : CutIntoSections(text)) {
        if (section.text.starts_with(AUDIO_KEY))
            m_Audio.push_back(ReadAudio(section));
    }
}

// Adds one stream to those already there. The first section is read, or the text as a whole if it
// has no media line; it then has no session connection to fall back on.
void Sdp::SetAncillaryInfo(std::string_view text)
{
    auto const sections = CutIntoSections(text);
    m_Ancillary.push_back(ReadAncillary(sections.empty() ? Section_t{text, {}} : sections.front()));
}

// SMPTE ST 2110-20, 7.2 and 7.3
void Sdp::SetVideoFmtpAttributes(std::string_view section, VideoInfo_t& video) const
{
    auto const parameters = ReadAttribute(section, Attribute::Fmtp, video);
    if (!parameters) {
        if (!m_Video.empty())
            InheritFormat(m_Video.front(), video);
        return;
    }
    // Each search starts again at the front of the list, so the order of the parameters does not
    // matter. `find` tells a missing key from a bare one, which `value` does not.
    auto const find = [&](std::string_view key) { return FindParameter(*parameters, key); };
    auto const value = [&](std::string_view key) { return find(key).value_or(""); };

    video.sampling = ValueOf<Sampling_e>(value("sampling"));
    video.width = value("width");
    video.height = value("height");
    video.exactFrameRate = value("exactframerate");
    video.depth = value("depth");
    video.tcs = ValueOf<Tcs_e>(value("TCS"));
    video.packingMode = ValueOf<PackingMode_e>(value("PM"));
    // A missing colorimetry gives `None`, and one that is not in the table `Unknown`.
    video.colorimetry = find("colorimetry") ? ValueOf<Colorimetry_e>(value("colorimetry")) : Colorimetry_e::None;
    // The presence of the key decides; a value after it is ignored.
    video.interlace = find("interlace") ? "true" : "";
    video.segmented = find("segmented") == "" ? "true" : value("segmented");
    video.maxUdp = value("MAXUDP");
    video.par = value("PAR");
    video.senderType = ValueOf<SenderType_e>(value("TP"));
    video.vTotal = value("vtotal");
    video.hTotal = value("htotal");
}

// RFC 8331, 4: DID_SDID={<did>,<sdid>};VPID_Code=<code>
void Sdp::SetAncillaryFmtpAttributes(std::string_view section, AncillaryInfo_t& ancillary)
{
    auto parameters = FindAttribute(section, Attribute::Fmtp).value_or("");
    TakeWord(parameters);
    while (!parameters.empty()) {
        auto [key, value] = TakeParameter(parameters);
        if (key == "DID_SDID") {
            TakeUntil(value, "{");
            // "{0x61,0x02}" gives "0x61" here and "0x02" below. The first is taken in a statement
            // of its own because the order in which function arguments are evaluated is not fixed.
            auto const did = Trim(TakeUntil(value, ","));
            ancillary.didSdids.emplace(did, Trim(TakeUntil(value, "}")));
        } else if (key == "VPID_Code") {
            ancillary.vpidCode = value;
        }
    }
    // Listed whether or not the section has the line.
    ancillary.attributes.push_back(Attribute::Fmtp);
}

// RFC 4566, 6: a=rtpmap:<payload type> <encoding>/<clock rate>[/<channels>]
void Sdp::SetAudioRtpmapAttributes(std::string_view section, AudioInfo_t& audio)
{
    if (auto format = ReadAttribute(section, Attribute::Rtpmap, audio)) {
        audio.encoding = ValueOf<AudioEncoding_e>(TakeUntil(*format, "/"));
        audio.samplingRate = ValueOf<AudioSamplingRate_e>(TakeUntil(*format, "/"));
        audio.channelCount = ValueOf<AudioChannelCount_e>(*format);
    }
}

// RFC 3190, 7: channel-order=<convention>.(<group>,<group>)
void Sdp::SetAudioFmtpAttributes(std::string_view section, AudioInfo_t& audio)
{
    auto parameters = ReadAttribute(section, Attribute::Fmtp, audio).value_or("");
    // "channel-order=SMPTE2110.(51,ST)" leaves "51,ST)". If there is no line or no parenthesis,
    // nothing is left and the channel order stays as it is.
    TakeUntil(parameters, "(");
    if (parameters.empty())
        return;
    auto groups = TakeUntil(parameters, ")");
    // The groups are counted before any is taken: "51,ST" has one comma and so two groups. A loop
    // until the text is empty would miss an empty group at the end, which has to count as unknown.
    for (auto left = std::ranges::count(groups, ',') + 1; left > 0; --left)
        ReadChannelGroup(Trim(TakeUntil(groups, ",")), audio);
}

Sdp::MidType_e Sdp::SetMidAttribute(std::string_view block)
{
    auto const mid = Trim(FindLine(block, MID_KEY).value_or(""));
    return mid == WordOf(MidType_e::Secondary) ? MidType_e::Secondary : MidType_e::Primary;
}

Sdp::RefClockType_e Sdp::GetRefClkAttribute(std::string_view block)
{
    auto const clock = FindAttribute(block, Attribute::TsRefClk).value_or("");
    // The "=" belongs to the words of the table. Without one, `npos` plus one is 0, and the empty
    // word gives `Unknown`.
    return ValueOf<RefClockType_e>(clock.substr(0, clock.find('=') + 1));
}

std::string Sdp::GetSubString(std::string_view text, std::string_view start, std::string_view end,
                              std::string_view separator, size_t skip)
{
    text.remove_prefix(std::min(text.find(start), text.size()));
    // The end is searched from the start text on, and if it is missing the segment runs to the
    // end. With "a=x:1;b", "a=", ";", ":" and 1, the segment is "a=x:1", the separator is at 3 and
    // the result is "1".
    auto const segment = text.substr(0, text.find(end));
    size_t const position = segment.find(separator) + skip;
    return std::string(segment.substr(std::min(position, segment.size())));
}

// Compares contents, not pointers, and returns `count` for a word that is not there, which ValueOf
// relies on for `Unknown`.
size_t Sdp::GetStringToEnum(char const* const* table, std::string_view text, size_t count)
{
    return static_cast<size_t>(std::find(table, table + count, text) - table);
}

} // namespace Vyr
