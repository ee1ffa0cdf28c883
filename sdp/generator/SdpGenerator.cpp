/*
 * Builds the SDP description of a set of SMPTE ST 2110 video, audio and ancillary streams and
 * publishes it. The setters store their part and, as a rule, call CreateSdp, which does nothing
 * until the required inputs have all arrived. FillSession then creates the session and adds one
 * media entry for each enabled leg of each stream. The parts common to the three kinds of media
 * come from SetStreamInfo. Every description gets a higher version than the one before.
 */
#include <vyr/sdp/generator/SdpGenerator.h>

#include <qen/Str.h>
#include <qen/Time.h>
#include <vyr/anc/core/AdpContainer.h>

#include <algorithm>

namespace Vyr {
namespace {

using PathPair = Smpte2110Display::PathPair_t;
using enum Sdp::MediaAttributes_e;

// A leg's index is also that of its network interface.
constexpr size_t PRIMARY_LEG = 0;
constexpr size_t SECONDARY_LEG = 1;

uint64_t GetWallClockSeconds()
{
    // The clock counts microseconds: 1'700'000'000'123'456 becomes 1'700'000'000.
    return Qen::Time::GetWallClock() / 1'000'000;
}

bool HasBothLegs(PathPair const& pair)
{
    return pair.primary.enabled && pair.secondary.enabled;
}

// Visits the primary leg before the secondary, so the two entries of a redundant stream are added
// one after the other. The index passed along selects the interface and the mid.
template <class Describe>
void ForEachEnabledLeg(PathPair const& pair, Describe const& describe)
{
    if (pair.primary.enabled)
        describe(pair.primary, PRIMARY_LEG);
    if (pair.secondary.enabled)
        describe(pair.secondary, SECONDARY_LEG);
}

// Used when there is no second interface: SetStreamInfo indexes m_Interfaces by leg without a
// check, so an enabled secondary leg would read past the end.
void DisableSecondaryLegs(Smpte2110Display::Config_t& display)
{
    display.video.secondary.enabled = false;
    display.ancillary.secondary.enabled = false;
    for (auto& pair : display.audio)
        pair.secondary.enabled = false;
}

} // namespace

SdpGenerator::SdpGenerator(size_t interfaceCount) : m_Interfaces(interfaceCount)
{
    // A stream counts as having 16 channels until SetAudioChannelCount says otherwise.
    m_ChannelCounts.fill(Sdp::AudioChannelCount_e::Ch16);
}

void SdpGenerator::SetMacAddress(size_t interfaceIndex, Qen::CMacAddress const& address)
{
    // An unknown interface is ignored and does not count as a known input.
    if (interfaceIndex >= m_Interfaces.size())
        return;
    m_Interfaces[interfaceIndex].macAddress = FormatMacAddress(address.GetMac());
    m_KnownInputs |= MAC_ADDRESS;
}

void SdpGenerator::SetNetworkInterfaceConfig(size_t interfaceIndex, NetworkInterface::Config_t const& config)
{
    if (interfaceIndex >= m_Interfaces.size())
        return;
    m_Interfaces[interfaceIndex].config = config;
    OnInput(NETWORK_CONFIG);
}

void SdpGenerator::SetSmpte2110DisplayConfig(Smpte2110Display::Config_t const& config)
{
    m_Display = config;
    // ConfigureAudioPaths uses the stream number as an index into m_ChannelCounts, so the number
    // of streams has to be bounded here.
    if (m_Display.audio.size() > MAX_AUDIO_STREAM_COUNT)
        m_Display.audio.resize(MAX_AUDIO_STREAM_COUNT);
    if (m_Interfaces.size() <= SECONDARY_LEG)
        DisableSecondaryLegs(m_Display);
    // The identifiers were collected from packets under the previous configuration; SetAncPackets
    // fills them in again.
    m_DidSdids.clear();
    OnInput(DISPLAY_CONFIG);
}

void SdpGenerator::SetSmpte2110ModuleConfig(Smpte2110Module::Config_t const& config)
{
    m_Module = config;
    OnInput(MODULE_CONFIG);
}

void SdpGenerator::SetSmpte2110ModuleStatus(Smpte2110Module::Status_t const& status)
{
    m_Status = status;
    OnInput(MODULE_STATUS);
}

void SdpGenerator::SetPictureInfo(PictureInfo_t const& picture)
{
    m_Picture = picture;
    OnInput(PICTURE);
}

void SdpGenerator::SetAudioChannelCount(size_t streamIndex, Sdp::AudioChannelCount_e count)
{
    if (streamIndex >= m_ChannelCounts.size())
        return;
    m_ChannelCounts[streamIndex] = count;
    CreateSdp();
}

void SdpGenerator::SetAudioPacketDuration(AudioPacketDuration_e duration)
{
    m_PacketTime = Translate(duration);
    CreateSdp();
}

void SdpGenerator::SetAncVpidCode(uint8_t code)
{
    // An unchanged code publishes nothing. The first one always differs from the empty optional,
    // even when it is 0.
    if (std::exchange(m_VpidCode, code) != code)
        CreateSdp();
}

void SdpGenerator::SetAncPackets(AdpContainer const& container)
{
    m_DidSdids.clear();
    // Each packet's identifiers are stored as hexadecimal text: a DID of 97 becomes "0x61" and an
    // SDID of 2 becomes "0x02".
    for (auto const& packet : container.GetAncPackets())
        m_DidSdids.emplace(Qen::Str::Format("0x%02x", packet.did), Qen::Str::Format("0x%02x", packet.sdid));
    CreateSdp();
}

void SdpGenerator::SetSessionInfo(Sdp::SessionInfo_t const& session)
{
    m_Session = session;
    CreateSdp();
}

void SdpGenerator::OnInput(Input_e input)
{
    // Bits are only ever added, so once the set is complete, each further input leads to a new
    // description.
    m_KnownInputs |= input;
    CreateSdp();
}

void SdpGenerator::CreateSdp()
{
    if (m_KnownInputs == ALL_INPUTS)
        FillSession();
}

std::string SdpGenerator::GetSessionId() const
{
    return std::to_string(GetWallClockSeconds());
}

std::string SdpGenerator::GetSessionVersion() const
{
    return std::to_string(GetNextVersion());
}

// Receivers take a description with the version of the last one for a repeat.
uint64_t SdpGenerator::GetNextVersion() const
{
    // The clock alone would repeat a version within one second or after being set back. If the
    // last version was 1'700'000'000 and the clock still shows that second, the result is
    // 1'700'000'001. This only computes the value; FillSession stores it.
    return std::max(GetWallClockSeconds(), m_LastVersion + 1);
}

bool SdpGenerator::DuplicateRtpStreamsPresent() const
{
    // One stream with both legs is enough to mark the whole session as redundant.
    return HasBothLegs(m_Display.video) || HasBothLegs(m_Display.ancillary) ||
           std::ranges::any_of(m_Display.audio, HasBothLegs);
}

Sdp::RefClockType_e SdpGenerator::GetRefClockSource() const
{
    // In any state other than Locked, the streams refer to the local MAC address instead of the
    // PTP grandmaster.
    bool const locked = m_Status.clockState == Smpte2110Module::ClockState_e::Locked;
    return locked ? Sdp::RefClockType_e::Ptp : Sdp::RefClockType_e::LocalMac;
}

// SMPTE ST 2110-10, 8.2
std::string SdpGenerator::GetRefClock(size_t leg) const
{
    if (GetRefClockSource() == Sdp::RefClockType_e::LocalMac)
        return leg < m_Interfaces.size() ? m_Interfaces[leg].macAddress : "";

    std::string clock = "IEEE1588-2008:";
    // Takes the bytes from the highest down, each followed by a hyphen; the last hyphen then
    // becomes the colon before the domain. Identity 0x0001020304050607 in domain 127 gives
    // "IEEE1588-2008:00-01-02-03-04-05-06-07:127".
    for (int shift = 56; shift >= 0; shift -= 8)
        clock += Qen::Str::Format("%02X-", static_cast<uint8_t>(m_Status.grandmasterId >> shift));
    clock.back() = ':';
    return clock + std::to_string(m_Module.ptpDomain);
}

// Works on its own copy of the text; SDP writes the address of a local MAC clock with hyphens:
// "02:00:5E" becomes "02-00-5E".
std::string SdpGenerator::FormatMacAddress(std::string address)
{
    std::ranges::replace(address, ':', '-');
    return address;
}

Sdp::AudioPacketTime_e SdpGenerator::Translate(AudioPacketDuration_e duration)
{
    // Every duration other than Ms1 is described as 125 µs.
    return duration == AudioPacketDuration_e::Ms1 ? Sdp::AudioPacketTime_e::Ms1 : Sdp::AudioPacketTime_e::Us125;
}

void SdpGenerator::FillSession()
{
    bool const redundant = DuplicateRtpStreamsPresent();
    // Stored before use, and the session below takes the stored value: calling GetSessionVersion
    // after this line would yield a version at least one higher.
    m_LastVersion = GetNextVersion();

    Sdp::SessionInfo_t session;
    session.userName = GetSessionUserName();
    session.sessionId = GetSessionId();
    session.sessionVersion = std::to_string(m_LastVersion);
    // The session has a single origin, the primary interface, even when streams also use the
    // secondary one.
    session.originAddress = m_Interfaces[PRIMARY_LEG].config.address.GetIp();
    session.sessionName = GetSessionName();
    session.startTime = GetSessionStartTime();
    session.stopTime = GetSessionStopTime();
    session.groupType = redundant ? Sdp::GroupType_e::Duplicate : Sdp::GroupType_e::None;

    Sdp sdp(session);
    sdp.SetRedundancy(redundant);
    ConfigureVideoPaths(sdp);
    ConfigureAudioPaths(sdp);
    Publish(sdp);
}

void SdpGenerator::ConfigureVideoPaths(Sdp& sdp) const
{
    ForEachEnabledLeg(m_Display.video, [&](Path const& path, size_t leg) { SetVideoInfo(path, sdp, leg); });
    ForEachEnabledLeg(m_Display.ancillary, [&](Path const& path, size_t leg) { SetAncillaryInfo(path, sdp, leg); });
}

void SdpGenerator::ConfigureAudioPaths(Sdp& sdp) const
{
    for (size_t stream = 0; stream < m_Display.audio.size(); ++stream) {
        // Both legs carry the same audio, so they share the channel count of their stream.
        ForEachEnabledLeg(m_Display.audio[stream],
                          [&](Path const& path, size_t leg) { SetAudioInfo(path, sdp, leg, m_ChannelCounts[stream]); });
    }
}

void SdpGenerator::SetVideoInfo(Path const& path, Sdp& sdp, size_t leg) const
{
    Sdp::VideoInfo_t video;
    SetStreamInfo(path, leg, video);
    // Sampling and depth are fixed at 4:2:2 and 10 bits; size, rate, colour and scan type follow
    // m_Picture.
    video.sampling = Sdp::Sampling_e::YCbCr422;
    video.depth = "10";
    video.width = std::to_string(m_Picture.width);
    video.height = std::to_string(m_Picture.height);
    video.exactFrameRate = Sdp::TranslateFrameRate(m_Picture);
    video.colorimetry = Sdp::TranslateColorimetry(m_Picture);
    video.tcs = Sdp::TranslateTransferChars(m_Picture);
    video.packingMode = Sdp::PackingMode_e::General;
    video.senderType = Sdp::SenderType_e::Narrow;
    video.interlace = Sdp::GetInterlace(m_Picture);
    video.segmented = Sdp::GetSegmented(m_Picture);
    video.par = Sdp::TranslatePar(m_Picture);
    video.attributes = {SourceFilter, Rtpmap, Fmtp, TsRefClk, MediaClk};
    sdp.AddVideoInfo(video);
}

void SdpGenerator::SetAudioInfo(Path const& path, Sdp& sdp, size_t leg, Sdp::AudioChannelCount_e channelCount) const
{
    Sdp::AudioInfo_t audio;
    SetStreamInfo(path, leg, audio);
    // The encoding and sampling rate are fixed as well; only the channel count and packet time can
    // be set from outside.
    audio.encoding = Sdp::AudioEncoding_e::L24;
    audio.samplingRate = Sdp::AudioSamplingRate_e::Hz48000;
    audio.channelCount = channelCount;
    audio.channelOrder = {Sdp::AudioChannelSymbol_e::Stereo};
    audio.undefinedGroupSuffix = "0";
    audio.packetTime = m_PacketTime;
    audio.attributes = {Rtpmap, Ptime, TsRefClk, MediaClk, SourceFilter};
    sdp.AddAudioInfo(audio);
}

void SdpGenerator::SetAncillaryInfo(Path const& path, Sdp& sdp, size_t leg) const
{
    Sdp::AncillaryInfo_t ancillary;
    SetStreamInfo(path, leg, ancillary);
    // The RTP clock for ancillary data runs at 90 kHz.
    ancillary.clockRate = "90000";
    ancillary.didSdids = m_DidSdids;
    // Until SetAncVpidCode has been called, the field keeps its default.
    if (m_VpidCode)
        ancillary.vpidCode = std::to_string(*m_VpidCode);
    ancillary.attributes = {SourceFilter, Rtpmap, Fmtp, TsRefClk, MediaClk};
    sdp.AddAncillaryInfo(ancillary);
}

void SdpGenerator::SetStreamInfo(Path const& path, size_t leg, Sdp::StreamInfo_t& stream) const
{
    stream.port = std::to_string(path.port);
    stream.payloadType = std::to_string(path.payloadType);
    stream.connectionAddress = path.address.GetIp();
    stream.ttl = "64";
    // Relies on leg being a valid interface index, which SetSmpte2110DisplayConfig ensures for the
    // secondary leg.
    stream.sourceAddress = m_Interfaces[leg].config.address.GetIp();
    stream.refClockType = GetRefClockSource();
    stream.refClock = GetRefClock(leg);
    // The mid tells the two legs of a group apart, so it is left out in ungrouped mode.
    if (m_Status.mode == Smpte2110Module::Mode_e::Ungrouped)
        stream.midType = Sdp::MidType_e::None;
    else
        stream.midType = leg == PRIMARY_LEG ? Sdp::MidType_e::Primary : Sdp::MidType_e::Secondary;
}

} // namespace Vyr
