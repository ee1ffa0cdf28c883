#include "common/Receiver.h"

#include "common/Host.h"

#include <vyr/tsproc/file/TsFile.h>

#include <array>

using namespace Vyr;

namespace Example {

Receiver::Receiver(Options_t const& options) : m_T2miPid(options.t2miPid), m_Container(m_Schedule, options.descrambler)
{
    m_T2mi.SetPlpId(options.plp);
    m_T2mi.Subscribe({&m_Container, &TsContainer::PutPacket});
    m_Container.SubscribeProgramMap([this](ProgramMap const& programs) { m_Programs = programs; });
}

void Receiver::PutPacket(TsPacket const& packet)
{
    if (!m_T2miPid)
        m_Container.PutPacket(packet);
    else if (packet.GetPid() == m_T2miPid)
        m_T2mi.PutTsPacket(packet);

    constexpr unsigned PACKETS_PER_RUN = 256;
    if (m_Programs.empty() || ++m_PacketCount % PACKETS_PER_RUN == 0)
        RunSchedule();
}

void Receiver::RunSchedule()
{
    while (m_Schedule.ProcessDueEvents() != 0) {
    }
}

void Receiver::PlayFile(std::string const& path, std::function<bool()> const& isDone)
{
    constexpr size_t FILE_BUFFER_SIZE = 128 << 10;
    TsFile file(path, TsFile::Mode_e::Read, FILE_BUFFER_SIZE);
    if (!file.IsValid())
        throw std::runtime_error("cannot read a transport stream from " + path);

    // Nothing downstream keeps a packet, so its bytes need no reference count.
    std::array<unsigned char, TsPacket::SIZE> bytes;
    TsPacket packet(ByteSlice(bytes.data(), bytes.size()));
    while (!IsInterrupted() && !isDone() && file.Read(packet))
        PutPacket(packet);
}

ProgramMap Receiver::FindProgramMap(std::string const& path, std::function<bool()> const& isDone)
{
    // A short file may have its only PMT before its only PAT.
    for (int pass = 0; pass < 2 && m_Programs.empty(); ++pass) {
        PlayFile(path, [&] { return !m_Programs.empty() || isDone(); });
        Rewind();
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
