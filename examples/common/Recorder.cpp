#include "common/Recorder.h"

#include "common/Host.h"

#include <qen/Time.h>

#include <algorithm>

using namespace Vyr;

namespace Example {
namespace {

constexpr uint64_t SECOND = Pcr::CLOCK_FREQUENCY;
/// How long before its decoding time a unit is sent.
constexpr uint64_t LEAD_MS = 700;
/// How far a stream may lag behind another, on its way through a decoder and an encoder.
constexpr uint64_t MAX_LAG = 5 * SECOND;
/// A time that lies further from the others starts a new time line.
constexpr uint64_t MAX_STEP = 2 * MAX_LAG;

Pcr GetRealTime()
{
    return Pcr(Qen::Time::GetTicks1M() * (SECOND / 1'000'000));
}

} // namespace

void Recorder::Clock::Set(Pcr const& time)
{
    m_Offset = time - GetRealTime();
}

Pcr Recorder::Clock::GetCurrentTime() const
{
    return GetRealTime() + m_Offset;
}

Recorder::Recorder(std::string const& path, Program const& program, uint64_t bitrate)
    : m_Path(path), m_File(path, TsFile::Mode_e::Write, Qen::CBufferedFile::DEFAULT_BUFFER_SIZE), m_Program(program)
{
    if (!m_File.IsValid())
        throw std::runtime_error("cannot write " + path);
    m_Multiplexer.SetBitrate(bitrate);
    m_Multiplexer.SetDelay(LEAD_MS);
    m_Multiplexer.PutProgramMap({{program.m_ProgramNumber, program}});
    m_Multiplexer.SetStc(program.m_ProgramNumber, &m_Clock);
    m_Multiplexer.SubscribeTsPacket({this, &Recorder::WritePacket});
}

void Recorder::PutAu(unsigned int pid, AccessUnit const& unit)
{
    Pcr const time = unit.GetDts();
    if (!time.IsValid())
        return;
    if (!m_Waiting.empty() && Pcr::AbsDiff(time, m_Waiting.rbegin()->first).GetValue() > MAX_STEP)
        SendAll();
    m_Waiting.emplace(time, std::pair(pid, unit));
    while ((m_Waiting.rbegin()->first - m_Waiting.begin()->first).GetValue() > MAX_LAG)
        SendEarliest();
}

void Recorder::Finish()
{
    constexpr unsigned PCR_INTERVAL_MS = 30;
    SendAll();
    if (!m_IsStarted)
        throw std::runtime_error("nothing to write to " + m_Path);
    // The stream runs on until its last unit is due.
    m_IdlePcrCount = 0;
    WaitUntil([this] { return m_IdlePcrCount > LEAD_MS / PCR_INTERVAL_MS; });
    m_Multiplexer.Stop();
    if (m_HasFailed || !m_File.Flush())
        throw std::runtime_error("cannot write " + m_Path);
}

void Recorder::SendEarliest()
{
    auto const earliest = m_Waiting.extract(m_Waiting.begin());
    Pcr const time = earliest.key();
    Pcr const now = m_Clock.GetCurrentTime();
    uint64_t const tolerance = time.IsLaterThan(now) ? MAX_STEP : LEAD_MS * SECOND / 1000;
    if (!std::exchange(m_IsStarted, true)) {
        m_Clock.Set(time - Pcr(SECOND / 2)); // the tables go first
        m_Multiplexer.Start();
    } else if (Pcr::AbsDiff(time, now).GetValue() > tolerance) {
        m_Clock.Set(time); // the input has jumped, or the machine cannot keep up; the PCR marks a discontinuity
    }
    WaitUntil([&] { return m_Clock.GetCurrentTime().IsSameOrLaterThan(time); });
    m_Multiplexer.PutAccessUnit(earliest.mapped().first, earliest.mapped().second);
}

void Recorder::SendAll()
{
    while (!m_Waiting.empty())
        SendEarliest();
}

void Recorder::WritePacket(TsPacket const& packet, uint64_t /*time*/)
{
    if (packet.GetPcrFlag())
        ++m_IdlePcrCount;
    else if (std::ranges::count(m_Program.m_Streams, packet.GetPid(), &Program::Stream_t::m_Pid) != 0)
        m_IdlePcrCount = 0;
    if (!m_HasFailed && !m_File.Write(packet))
        m_HasFailed = true;
}

} // namespace Example
