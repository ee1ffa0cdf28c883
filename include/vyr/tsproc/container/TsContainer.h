#pragma once

#include <vyr/Export.h>
#include <vyr/ts/engine/PsiAccess.h>
#include <vyr/ts/engine/PsipAccess.h>
#include <vyr/ts/engine/SiAccess.h>
#include <vyr/ts/table/Cat.h>
#include <vyr/ts/table/Pmt.h>
#include <vyr/ts/table/Sdt.h>
#include <vyr/ts/table/Vct.h>
#include <vyr/tsproc/container/MediaContainer.h>
#include <vyr/tsproc/container/ProgramMapPublisher.h>
#include <vyr/tsproc/container/TsRealTimeStc.h>
#include <vyr/tsproc/container/TsToEsConverter.h>

namespace Vyr {

/// Takes a transport stream apart into a program map and the fragments of the PIDs that are asked for.
///
/// It starts no thread. Fragment listeners and the descrambler run inside PutPacket, and must not subscribe to
/// fragments or tables, unsubscribe from them, put packets or call GetStc. Program maps come from the host's schedule,
/// which must outlive the container: as soon as every PMT of the PAT is in, at the latest 10 s after a new PAT, and 2 s
/// after a PMT or the CAT has changed. One thread at a time puts packets. Otherwise any thread may call, and may
/// destroy the container once packets have ceased.
///
/// A PID's converter holds back a packet that breaks its counter until a later packet of the PID tells what it was.
/// Where none comes, the packets of the whole stream are the clock: at the end of the call that completes each run of
/// HOLD_PERIOD of them, a PID that has held the same packets since the last such run lets them go, as following lost
/// ones. Put one at a time, a held packet thus waits at least HOLD_PERIOD packets of the stream and under twice as
/// many, unless its PID holds another meanwhile. The destructor lets go of what is held, so the fragment listeners that
/// are still subscribed are called from it.
class VYR_API TsContainer : public MediaContainer {
public:
    /// Is offered every packet of a subscribed PID. Returns true after storing the whole clear packet in `clear`, false
    /// to let `received` pass. May be empty.
    using Descrambler = Qen::CFunctor<bool(TsPacket const& received, TsPacket& clear)>;

    /// `alwaysNotify` matters only to the host's own table listeners. With both wait flags set, the map that follows a
    /// new PAT also waits for the SDT or the TVCT, whichever comes first; otherwise names follow in a later map.
    explicit TsContainer(Qen::CSchedule& schedule, Descrambler descrambler = {}, bool alwaysNotify = false,
                         bool waitForSdt = false, bool waitForTvct = false);
    ~TsContainer() override;

    /// Longer than a copy sent late or a packet out of its place is found after its own, in packets of the stream.
    static constexpr uint64_t HOLD_PERIOD = 32;

    void PutPacket(TsPacket const& packet)
    {
        m_Demultiplexer.PutTsPacket(packet);
        if (++m_PacketCount % HOLD_PERIOD == 0) [[unlikely]]
            DrainStaleHolds();
    }
    /// The same for each packet in turn, cheaper for a run of them, such as one read of a file.
    void PutPackets(std::span<TsPacket const> packets)
    {
        m_Demultiplexer.PutTsPackets(packets);
        uint64_t const before = std::exchange(m_PacketCount, m_PacketCount + packets.size());
        if (before / HOLD_PERIOD != m_PacketCount / HOLD_PERIOD) [[unlikely]]
            DrainStaleHolds();
    }

    /// For further PIDs and tables of the same stream.
    Demultiplexer& GetDemultiplexer() { return m_Demultiplexer; }
    PsiAccess& GetPsiAccess() { return m_PsiAccess; }
    SiAccess& GetSiAccess() { return m_SiAccess; }
    PsipAccess& GetPsipAccess() { return m_PsipAccess; }

    /// The first map, which may be empty, comes from the schedule too.
    void SubscribeProgramMap(ProgramMapListener const& listener) override;
    /// Does not wait for a call under way. The remaining listeners get the map again.
    void UnsubscribeProgramMap(ProgramMapListener const& listener) override;

    /// The first listener of a PID hears from the next unit start on.
    void SubscribeFragment(unsigned int program, unsigned int pid, FragmentListener listener) override;
    /// Waits for a call under way.
    void UnsubscribeFragment(unsigned int program, unsigned int pid, FragmentListener listener) override;

    /// There is one clock: this aims it, for all who hold it, at the PCR PID that the program has now.
    std::shared_ptr<Stc> GetStc(unsigned int program, unsigned int pid) override;

    /// Neither captions nor access units are produced here.
    void SubscribeCc(CcListener const&) override {}
    void UnsubscribeCc(CcListener const&) override {}
    bool SubscribeAu(AuListener const&) override { return false; }
    bool UnsubscribeAu(AuListener const&) override { return false; }

private:
    /// What the SDT and the TVCT say of one program.
    struct ServiceInfo_t {
        uint8_t serviceType = 0;
        std::string serviceName;
        std::string serviceNameUtf8;
        std::string shortName;
        std::string providerName;
        bool hasVirtualChannel = false;
        uint32_t majorChannelNumber = 0;
        uint32_t minorChannelNumber = 0;
        uint32_t modulationMode = 0;
        uint32_t channelTsid = 0;
    };

    struct FragmentConverter_t {
        void PutTsPacket(TsPacket const& packet);
        /// Through the descrambler, whose output is kept for the next packet where no listener holds on to it.
        void Descramble(TsPacket const& packet);

        TsToEsConverter converter;
        Descrambler descrambler;
        /// The descrambler's output, reused until a listener keeps a fragment of it.
        TsPacket clearPacket;
    };

    void HandleNewPat(SectionList const& sections);
    void HandleClearedPat(SectionList const& sections);
    void HandleNewPmt(SectionList const& sections);
    void HandleClearedPmt(SectionList const& sections);
    void HandleNewCat(SectionList const& sections);
    void HandleClearedCat(SectionList const& sections);
    void HandleNewSdt(SectionList const& sections);
    void HandleClearedSdt(SectionList const& sections);
    void HandleNewTvct(SectionList const& sections);
    void HandleClearedTvct(SectionList const& sections);

    void RebuildSoon();
    void ProcessProgram();
    void Check(bool force);
    void UpdateProgramMap();
    void CollectServiceDescriptions();
    void CollectVirtualChannels();
    Program BuildProgram(Pmt const& pmt) const;
    void DrainStaleHolds();

    Demultiplexer m_Demultiplexer;
    SectionAccess m_SectionAccess;
    TableAccess m_TableAccess;
    PsiAccess m_PsiAccess;
    SiAccess m_SiAccess;
    PsipAccess m_PsipAccess;

    // Guarded by the table lock.
    bool const m_WaitForSdt;
    bool const m_WaitForTvct;
    /// The table is there, or is not awaited.
    bool m_SdtReady = false;
    bool m_TvctReady = false;
    Pat m_Pat;
    Cat m_Cat;
    std::optional<Sdt> m_Sdt; ///< Only one that came since the last PAT.
    std::optional<Vct> m_Tvct;
    std::map<uint16_t, ServiceInfo_t> m_Services;

    /// Changed with both the table lock and this one held, so either will do for reading.
    std::mutex m_PmtMutex;
    std::map<uint16_t, Pmt> m_Pmts;

    /// Guards the converters and the clock's PID. Taken before "DP".
    std::mutex m_ConverterMutex;
    Descrambler const m_Descrambler;
    std::map<unsigned int, FragmentConverter_t> m_Converters;
    std::shared_ptr<TsRealTimeStc> const m_Stc;
    uint16_t m_StcPid = 0;
    /// On the thread that puts packets.
    uint64_t m_PacketCount = 0;

    ScheduledCall m_ProgramEvent;
    /// Last, so that all else is still there for a listener that the destructor waits for.
    ProgramMapPublisher m_Publisher;
};

} // namespace Vyr
