#include "common/Receiver.h"

#include "common/Host.h"

#include <qen/Thread.h>
#include <vyr/tsproc/file/TsFile.h>

using namespace Vyr;

namespace Example {
namespace {

/// The schedule runs after so many packets, and a file is read in runs of as many.
constexpr unsigned PACKETS_PER_RUN = 256;

} // namespace

Receiver::Receiver(Options_t const& options) : m_T2miPid(options.t2miPid), m_Container(m_Schedule, options.descrambler)
{
    m_T2mi.SetPlpId(options.plp);
    m_T2mi.Subscribe({&m_Container, &TsContainer::PutPacket});
    m_Container.SubscribeProgramMap([this](ProgramMap const& programs) { m_Programs = programs; });
    m_Container.GetPsiAccess().Subscribe(PsiAccess::PsiTable_e::PMT, TableChange_e::CHANGED,
                                         [this](SectionList const&) { m_HasSeenPmt = true; });
}

void Receiver::PutPacket(TsPacket const& packet)
{
    Deliver({&packet, 1});
}

bool Receiver::Deliver(std::span<TsPacket const> packets)
{
    if (!m_T2miPid)
        m_Container.PutPackets(packets);
    else
        for (TsPacket const& packet : packets)
            if (packet.GetPid() == m_T2miPid)
                m_T2mi.PutTsPacket(packet);

    m_PacketCount += packets.size();
    if (!m_Programs.empty() && m_PacketCount < PACKETS_PER_RUN)
        return false;
    m_PacketCount = 0;
    RunSchedule();
    return true;
}

void Receiver::RunSchedule()
{
    while (m_Schedule.ProcessDueEvents() != 0) {
    }
}

void Receiver::PlayFile(std::string const& path, std::function<bool()> const& isDone)
{
    // Runs are read past the buffer, which serves to find the records again after damage.
    constexpr size_t FILE_BUFFER_SIZE = 32 << 10;
    TsFile file(path, TsFile::Mode_e::Read, FILE_BUFFER_SIZE);
    if (!file.IsValid())
        throw std::runtime_error("cannot read a transport stream from " + path);

    // The conditions are asked again whenever the schedule has run: it alone brings a program map, and it runs after
    // every run of packets besides.
    // The packets are views of the file's own bytes, which the next run overwrites: nothing downstream keeps one.
    // Until the schedule has brought a program map they are read one at a time, so that reading ahead stops where it
    // is; then in runs that end where the schedule is due.
    bool isOver = IsInterrupted() || isDone();
    while (!isOver) {
        std::span const run = file.ReadRun(m_Programs.empty() ? 1 : PACKETS_PER_RUN - m_PacketCount);
        if (run.empty())
            return;
        if (Deliver(run))
            isOver = IsInterrupted() || isDone();
    }
}

ProgramMap Receiver::FindProgramMap(std::string const& path, std::function<bool()> const& isDone)
{
    // A file is read far faster than it was sent, so its tables are never stale. The container waits 10 s for PMTs
    // that a service cut from a multiplex lacks, and meanwhile the tables that are there must not time out. Reading
    // the file again would not refresh them: its repeated continuity counters make the packets pass for copies.
    constexpr auto NEVER = TableAccess::TABLE_TIMEOUT_INFINITY;
    PsiAccess& psi = m_Container.GetPsiAccess();
    psi.Stop();
    psi.SetTimeout(PsiAccess::PsiTable_e::PAT, NEVER);
    psi.SetTimeout(PsiAccess::PsiTable_e::PMT, NEVER);
    psi.Start();
    m_Container.GetSiAccess().SetTimeout(SiAccess::SiTable_e::SDT, NEVER); // from the first Rewind on

    auto const isOver = [&] { return !m_Programs.empty() || isDone(); };
    auto const readAhead = [&] {
        PlayFile(path, isOver);
        Rewind();
    };
    uint64_t const start = Qen::Time::GetTicks1M();
    readAhead();
    readAhead(); // a short file may have its only PMT before its only PAT

    constexpr uint64_t PATIENCE_US = 12'000'000;
    constexpr uint32_t PAUSE_MS = 200;
    while (m_HasSeenPmt && !isOver() && !IsInterrupted() && Qen::Time::GetTicks1M() - start < PATIENCE_US) {
        Qen::CThread::Sleep(PAUSE_MS);
        RunSchedule();
    }
    return m_Programs;
}

/// For a stream that starts anew. Its only SDT would otherwise pass for a repeated packet, and be dropped.
void Receiver::Rewind()
{
    m_T2mi.ResetReceiveState();
    m_Container.GetSiAccess().Stop();
    m_Container.GetSiAccess().Start();
}

} // namespace Example
