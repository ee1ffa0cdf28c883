#pragma once

#include <qen/Address.h>
#include <qen/Delegate.h>
#include <vyr/Export.h>
#include <vyr/foundation/format/PictureInfo.h>
#include <vyr/foundation/input/NetworkInterface.h>
#include <vyr/foundation/plugin/Smpte2110Module.h>
#include <vyr/sdp/model/Sdp.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace Vyr {

class AdpContainer;

/// Describes the streams that an SMPTE ST 2110 module sends.
///
/// Once each required input has been given, every setter but SetMacAddress publishes a new description. A call with an
/// index outside its table is ignored; so are audio streams beyond MAX_AUDIO_STREAM_COUNT, and secondary legs where
/// there is no second interface.
///
/// Not thread-safe. Subscribers run inside the setter and copy what they keep.
class VYR_API SdpGenerator : public Qen::CPublisher<void(Sdp const&)> {
public:
    /// The payload types for the host to give its legs; the generator writes whatever a leg has.
    static constexpr uint8_t RTP_PAYLOAD_ID_VIDEO = 96;
    static constexpr uint8_t RTP_PAYLOAD_ID_AUDIO = 97;
    static constexpr uint8_t RTP_PAYLOAD_ID_ANC = 98;
    static constexpr uint8_t MAX_AUDIO_STREAM_COUNT = 8;

    /// Interface 0 is the session's origin and sends the primary legs; interface 1 sends the secondary legs.
    explicit SdpGenerator(size_t interfaceCount);

    // Required inputs. Of those with an index, one interface is enough.

    void SetMacAddress(size_t interfaceIndex, Qen::CMacAddress const& address);
    void SetNetworkInterfaceConfig(size_t interfaceIndex, NetworkInterface::Config_t const& config);
    /// Also forgets what SetAncPackets was given.
    void SetSmpte2110DisplayConfig(Smpte2110Display::Config_t const& config);
    void SetSmpte2110ModuleConfig(Smpte2110Module::Config_t const& config);
    void SetSmpte2110ModuleStatus(Smpte2110Module::Status_t const& status);
    void SetPictureInfo(PictureInfo_t const& picture);

    // Optional inputs

    /// Sixteen channels at first.
    void SetAudioChannelCount(size_t streamIndex, Sdp::AudioChannelCount_e count);
    /// 125 microseconds at first.
    void SetAudioPacketDuration(AudioPacketDuration_e duration);
    /// No code is written before the first call. Publishes only if the code has changed.
    void SetAncVpidCode(uint8_t code);
    /// The ancillary streams list the DID and SDID of these packets.
    void SetAncPackets(AdpContainer const& container);
    /// Only the user name, the session name and the start and stop times are used.
    void SetSessionInfo(Sdp::SessionInfo_t const& session);

    /// Publishes a description, if all required inputs are there.
    void CreateSdp();

    // What a description would carry if it were built now

    /// The seconds of the real-time clock.
    std::string GetSessionId() const;
    /// The same, but always above the version of the last description.
    std::string GetSessionVersion() const;
    std::string GetSessionUserName() const { return m_Session.userName; }
    std::string GetSessionName() const { return m_Session.sessionName; }
    std::string GetSessionStartTime() const { return m_Session.startTime; }
    std::string GetSessionStopTime() const { return m_Session.stopTime; }
    /// Whether any stream has both of its legs enabled.
    bool DuplicateRtpStreamsPresent() const;
    Sdp::RefClockType_e GetRefClockSource() const;
    /// The PTP grandmaster and domain, or else the MAC address of the leg's interface.
    std::string GetRefClock(size_t leg) const;

    /// With hyphens for colons, as RFC 7273 has it.
    static std::string FormatMacAddress(std::string address);
    static Sdp::AudioPacketTime_e Translate(AudioPacketDuration_e duration);

private:
    using Path = Smpte2110Display::PathConfig_t;

    enum Input_e : unsigned {
        MAC_ADDRESS = 1 << 0,
        NETWORK_CONFIG = 1 << 1,
        DISPLAY_CONFIG = 1 << 2,
        MODULE_CONFIG = 1 << 3,
        MODULE_STATUS = 1 << 4,
        PICTURE = 1 << 5,
        ALL_INPUTS = (1 << 6) - 1,
    };

    struct Interface_t {
        std::string macAddress;
        NetworkInterface::Config_t config;
    };

    void OnInput(Input_e input);
    uint64_t GetNextVersion() const;

    void FillSession();
    void ConfigureVideoPaths(Sdp& sdp) const;
    void ConfigureAudioPaths(Sdp& sdp) const;
    void SetVideoInfo(Path const& path, Sdp& sdp, size_t leg) const;
    void SetAudioInfo(Path const& path, Sdp& sdp, size_t leg, Sdp::AudioChannelCount_e channelCount) const;
    void SetAncillaryInfo(Path const& path, Sdp& sdp, size_t leg) const;
    void SetStreamInfo(Path const& path, size_t leg, Sdp::StreamInfo_t& stream) const;

    unsigned m_KnownInputs = 0;
    std::vector<Interface_t> m_Interfaces;
    Smpte2110Display::Config_t m_Display;
    Smpte2110Module::Config_t m_Module;
    Smpte2110Module::Status_t m_Status;
    PictureInfo_t m_Picture;
    std::array<Sdp::AudioChannelCount_e, MAX_AUDIO_STREAM_COUNT> m_ChannelCounts;
    Sdp::AudioPacketTime_e m_PacketTime = Sdp::AudioPacketTime_e::Us125;
    Sdp::DidSdidSet m_DidSdids;
    std::optional<uint8_t> m_VpidCode;
    Sdp::SessionInfo_t m_Session;
    uint64_t m_LastVersion = 0;
};

} // namespace Vyr
