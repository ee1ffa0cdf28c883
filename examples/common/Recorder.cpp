#include "common/Recorder.h"

#include "common/Host.h"

#include <qen/Time.h>

#include <algorithm>
#include <ranges>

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
    auto [entry, isNew] = m_Streams.try_emplace(pid);
    Stream_t& stream = entry->second;
    if (isNew && !m_Waiting.empty())
        stream.line = m_Waiting.rbegin()->first.line;
    if (stream.last.IsValid() && time.IsEarlierThan(stream.last))
        ++stream.line; // such as the next clip of a playlist, with the same times
    stream.last = time;

    if (!m_Waiting.empty() && m_Waiting.rbegin()->first.line == stream.line &&
        Pcr::AbsDiff(time, m_Waiting.rbegin()->first.time).GetValue() > MAX_STEP)
        SendAll();
    m_Waiting.emplace(Place_t{stream.line, time}, std::pair(pid, unit));
    SendLagging();
}

void Recorder::SendLagging()
{
    uint64_t const oldestLine =
        std::ranges::min(m_Streams | std::views::values | std::views::transform(&Stream_t::line));
    while (!m_Waiting.empty() && m_Waiting.begin()->first.line < oldestLine)
        SendEarliest();
    // A stream that stays on an older line has ended there, once the newest line is well under way.
    while (!m_Waiting.empty()) {
        Place_t const& newest = m_Waiting.rbegin()->first;
        auto const start = std::partition_point(m_Waiting.begin(), m_Waiting.end(),
                                                [&](auto const& waiting) { return waiting.first.line < newest.line; });
        if ((newest.time - start->first.time).GetValue() <= MAX_LAG)
            return;
        SendEarliest();
    }
}

void Recorder::Finish()
{
    SendAll();
    if (!m_IsStarted)
        throw std::runtime_error("nothing to write to " + m_Path);
    WaitUntilWritten();
    m_Multiplexer.Stop();
    if (m_HasFailed || !m_File.Flush())
        throw std::runtime_error("cannot write " + m_Path);
}

void Recorder::WaitUntilWritten()
{
    constexpr unsigned PCR_INTERVAL_MS = 30;
    // The stream runs on until its last unit is due.
    m_IdlePcrCount = 0;
    WaitUntil([this] { return m_IdlePcrCount > LEAD_MS / PCR_INTERVAL_MS; });
}

void Recorder::SendEarliest()
{
    // The multiplexer begins a new time base where the times step back, after the units of the old one.
    auto const earliest = m_Waiting.extract(m_Waiting.begin());
    Pcr const time = earliest.key().time;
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
