/*
 * Writes an Sdp record out as session description text, without changing the record. Compose puts
 * the session lines first and then calls the given section writers once for each leg, so the
 * streams of one leg stay together whatever their kind. All three writers end in AppendSections,
 * which writes a media line, a connection line and the attributes that the stream lists, in the
 * order of that list. An attribute whose value cannot be formed loses its line, and the rest of
 * the section is still written.
 */
#include <vyr/sdp/model/Sdp.h>

#include "sdp/text/Vocabulary.h"

#include <algorithm>
#include <optional>

namespace Vyr {
namespace {

using SdpText::HasWord;
using SdpText::WordOf;
using Attribute = Sdp::MediaAttributes_e;

/// What follows an attribute's name; nothing if the record cannot fill the line.
using AttributeValue = std::optional<std::string>;

template <class... Pieces>
std::string Join(Pieces const&... pieces)
{
    std::string text;
    (text.append(pieces), ...);
    return text;
}

// The fold yields the result of its last append, which is `text` itself, so the line end follows
// all the pieces. At least one piece is needed.
template <class... Pieces>
void AppendLine(std::string& text, Pieces const&... pieces)
{
    (text.append(pieces), ...).append("\r\n");
}

std::string SlashUnlessEmpty(std::string_view value)
{
    return value.empty() ? "" : Join("/", value);
}

// Every value without a word becomes `None`, so such a stream is still written, in the last step
// of Compose.
Sdp::MidType_e LegOf(Sdp::StreamInfo_t const& stream)
{
    return HasWord(stream.midType) ? stream.midType : Sdp::MidType_e::None;
}

// SMPTE ST 2110-20, clause 7

AttributeValue Rtpmap(Sdp::VideoInfo_t const& video)
{
    return video.payloadType + " raw/90000";
}

// Starts with the payload type, then has " key=value;" for each parameter, as in "96
// sampling=YCbCr-4:2:2; width=1920;".
std::string Fmtp(Sdp::VideoInfo_t const& video)
{
    std::string text = video.payloadType;
    // Writes the key even if the value is empty. The keys that use it directly are therefore in
    // every line.
    auto const always = [&](std::string_view key, std::string_view value) { text += Join(" ", key, value, ";"); };
    auto const ifSet = [&](std::string_view key, std::string_view value) {
        if (!value.empty())
            always(key, value);
    };
    // Any text in the field sets the flag, and the text itself is not written.
    auto const flag = [&](std::string_view key, std::string_view value) {
        if (!value.empty())
            always(key, "");
    };

    // WordOf is empty for a value outside the table, so an unknown sampling is left out instead of
    // being written without a value.
    ifSet("sampling=", WordOf(video.sampling));
    always("width=", video.width);
    always("height=", video.height);
    always("exactframerate=", video.exactFrameRate);
    always("depth=", video.depth);
    ifSet("TCS=", WordOf(video.tcs));
    ifSet("PM=", WordOf(video.packingMode));
    always("SSN=", "ST2110-20:2017");
    ifSet("TP=", WordOf(video.senderType));
    ifSet("colorimetry=", WordOf(video.colorimetry));
    flag("interlace", video.interlace);
    ifSet("segmented=", video.segmented);
    ifSet("MAXUDP=", video.maxUdp);
    ifSet("PAR=", video.par);
    flag("IPMX", video.ipmx);
    ifSet("measuredpixclk=", video.measuredPixClk);
    ifSet("vtotal=", video.vTotal);
    ifSet("htotal=", video.hTotal);
    return text;
}

// SMPTE ST 2110-30, clause 6

AttributeValue Rtpmap(Sdp::AudioInfo_t const& audio)
{
    // One unknown part is enough to drop the line, since encoding, rate and channel count only
    // have a meaning by their place, as in "97 L24/48000/8".
    if (!HasWord(audio.encoding) || !HasWord(audio.samplingRate) || !HasWord(audio.channelCount))
        return std::nullopt;
    return Join(audio.payloadType, " ", WordOf(audio.encoding), "/", WordOf(audio.samplingRate),
                SlashUnlessEmpty(WordOf(audio.channelCount)));
}

std::string Fmtp(Sdp::AudioInfo_t const& audio)
{
    // Leaving out one unknown group would move those after it to other channels.
    if (audio.channelOrder.empty() || !std::ranges::all_of(audio.channelOrder, HasWord<Sdp::AudioChannelSymbol_e>))
        return audio.payloadType;

    std::string text = audio.payloadType + " channel-order=SMPTE2110.(";
    for (auto const symbol : audio.channelOrder) {
        text += WordOf(symbol);
        // The symbol's word is just "U"; with the suffix "02" the group becomes "U02" again.
        if (symbol == Sdp::AudioChannelSymbol_e::Undefined)
            text += audio.undefinedGroupSuffix;
        text += ',';
    }
    // Turns "(51,ST," into "(51,ST)". The order is not empty here, so the last character is a
    // comma and not the opening parenthesis.
    text.back() = ')';
    return text;
}

AttributeValue Ptime(Sdp::AudioInfo_t const& audio)
{
    return HasWord(audio.packetTime) ? AttributeValue(WordOf(audio.packetTime)) : std::nullopt;
}

// Chosen for video and ancillary streams. ValueOfAttribute is compiled for every kind of stream
// and needs a Ptime for each; audio has the closer match above.
AttributeValue Ptime(Sdp::StreamInfo_t const&)
{
    return std::nullopt;
}

// SMPTE ST 2110-40 and RFC 8331, clause 4

AttributeValue Rtpmap(Sdp::AncillaryInfo_t const& ancillary)
{
    return Join(ancillary.payloadType, " smpte291/", ancillary.clockRate);
}

std::string Fmtp(Sdp::AncillaryInfo_t const& ancillary)
{
    std::string text = ancillary.payloadType + " ";
    // The pairs go out from the last in the container to the first, each closed by a semicolon,
    // and the VPID code follows without one: "98 DID_SDID={0x61,0x02};VPID_Code=132".
    for (auto pair = ancillary.didSdids.rbegin(); pair != ancillary.didSdids.rend(); ++pair)
        text += Join("DID_SDID={", pair->first, ",", pair->second, "};");
    if (!ancillary.vpidCode.empty())
        text += "VPID_Code=" + ancillary.vpidCode;
    return text;
}

template <class Stream>
AttributeValue ValueOfAttribute(Attribute attribute, Stream const& stream, std::string_view addressType)
{
    switch (attribute) {
    // The connection address serves as the destination of the filter, so the two lines agree.
    case Attribute::SourceFilter:
        return Join("incl IN ", addressType, " ", stream.connectionAddress, " ", stream.sourceAddress);
    case Attribute::Rtpmap: return Rtpmap(stream);
    case Attribute::Fmtp: return Fmtp(stream);
    case Attribute::TsRefClk:
        if (!HasWord(stream.refClockType))
            return std::nullopt;
        // The word ends in "=", so the clock follows it directly.
        return Join(WordOf(stream.refClockType), stream.refClock);
    // A stream that lists the attribute but has no clock gets this default.
    case Attribute::MediaClk: return stream.mediaClock.empty() ? "direct=0" : stream.mediaClock;
    case Attribute::Ptime: return Ptime(stream);
    }
    // Reached for a value that is none of the cases, which then has no line.
    return std::nullopt;
}

template <class Stream>
void AppendSections(std::string& text, std::string_view media, std::vector<Stream> const& streams, Sdp::MidType_e leg,
                    Sdp::SessionInfo_t const& session)
{
    auto const addressType = WordOf(session.addressType);
    for (auto const& stream : streams) {
        // A stream has exactly one leg here, so calls for different legs never write it twice.
        if (LegOf(stream) != leg)
            continue;
        AppendLine(text, "m=", media, " ", stream.port, " RTP/AVP ", stream.payloadType);
        // Each section has a connection line of its own, even if the address was read from the
        // session's.
        AppendLine(text, "c=IN ", addressType, " ", stream.connectionAddress, SlashUnlessEmpty(stream.ttl));
        for (auto const attribute : stream.attributes) {
            if (auto const value = ValueOfAttribute(attribute, stream, addressType))
                AppendLine(text, "a=", WordOf(attribute), *value);
        }
    }
}

} // namespace

std::string Sdp::GetMessage() const
{
    // The list's element type picks the overloads that take a text and a leg, not those that
    // return a message. The order is that of the kinds within each leg.
    return Compose({&Sdp::GetVideoMessage, &Sdp::GetAncillaryMessage, &Sdp::GetAudioMessage});
}

std::string Sdp::GetVideoMessage() const
{
    return Compose({&Sdp::GetVideoMessage, &Sdp::GetAncillaryMessage});
}

std::string Sdp::GetAudioMessage() const
{
    return Compose({&Sdp::GetAudioMessage});
}

void Sdp::GetSessionMessage(std::string& text) const
{
    AppendLine(text, "v=0");
    // RFC 4566 has a number for each of the two; without one, the words after it would take its place.
    auto const numberOf = [](std::string_view field) { return field.empty() ? std::string_view("0") : field; };
    AppendLine(text, "o=", m_Session.userName, " ", numberOf(m_Session.sessionId), " ",
               numberOf(m_Session.sessionVersion), " IN ", WordOf(m_Session.addressType), " ", m_Session.originAddress);
    AppendLine(text, "s=", m_Session.sessionName);
    if (!m_Session.information.empty())
        AppendLine(text, "i=", m_Session.information);
    AppendLine(text, "t=", m_Session.startTime, " ", m_Session.stopTime);
    AppendLine(text, "a=recvonly");
    // Depends on the group type, while the mid lines in Compose depend on `m_Redundant`. If no
    // stream has a leg, neither is written.
    if (m_Session.groupType != GroupType_e::None && !HasOnlyStreamsOfNoLeg())
        AppendLine(text, "a=group:DUP ", WordOf(MidType_e::Primary), " ", WordOf(MidType_e::Secondary));
}

void Sdp::GetVideoMessage(std::string& text, MidType_e leg) const
{
    AppendSections(text, "video", m_Video, leg, m_Session);
}

void Sdp::GetAudioMessage(std::string& text, MidType_e leg) const
{
    AppendSections(text, "audio", m_Audio, leg, m_Session);
}

void Sdp::GetAncillaryMessage(std::string& text, MidType_e leg) const
{
    AppendSections(text, "video", m_Ancillary, leg, m_Session);
}

std::string Sdp::Compose(std::initializer_list<SectionWriter> kinds) const
{
    std::string text;
    auto const appendLeg = [&](MidType_e leg) {
        for (auto const kind : kinds)
            (this->*kind)(text, leg);
    };

    GetSessionMessage(text);
    if (m_Redundant && !HasOnlyStreamsOfNoLeg()) {
        for (auto const leg : {MidType_e::Primary, MidType_e::Secondary}) {
            appendLeg(leg);
            // Written after the leg's last section, to which it belongs as text. CutIntoSections
            // applies it to the sections before that one as well.
            AppendLine(text, "a=mid:", WordOf(leg));
        }
    } else {
        // Without redundancy the streams of the secondary leg are left out.
        appendLeg(MidType_e::Primary);
    }
    // Comes last so that no mid line follows these streams, which would assign them to a leg.
    appendLeg(MidType_e::None);
    return text;
}

bool Sdp::HasOnlyStreamsOfNoLeg() const
{
    auto const ofNoLeg = [](StreamInfo_t const& stream) { return LegOf(stream) == MidType_e::None; };
    // `all_of` is true for an empty list, so without this check a record with no streams would
    // count as having only such streams.
    bool const hasStreams = !m_Video.empty() || !m_Audio.empty() || !m_Ancillary.empty();
    return hasStreams && std::ranges::all_of(m_Video, ofNoLeg) && std::ranges::all_of(m_Audio, ofNoLeg) &&
           std::ranges::all_of(m_Ancillary, ofNoLeg);
}

} // namespace Vyr
