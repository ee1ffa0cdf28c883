/*
 * Cuts a transport stream into packets and plays them through a TsContainer, draining the schedule
 * after each packet so that results are complete when a call returns. ProgramMapOf and FragmentsOf
 * build a schedule and container of their own, subscribe before playing, and return what the
 * callbacks collected. The rest prepares streams or joins the fragments.
 */
#include "support/TsPlayback.h"

#include "support/Damage.h"

namespace Vyr::Test {

std::vector<TsPacket> SplitPackets(ByteView stream)
{
    auto const bytes = ByteSlice::CopyOf(stream);
    std::vector<TsPacket> packets;
    packets.reserve(bytes.size() / TsPacket::SIZE);
    // Bytes after the last whole packet are left out.
    for (size_t offset = 0; offset + TsPacket::SIZE <= bytes.size(); offset += TsPacket::SIZE)
        packets.emplace_back(bytes.Sub(offset, TsPacket::SIZE));
    return packets;
}

void RunSchedule(Qen::CSchedule& schedule)
{
    // Events may post others that are due at once, so one pass is not enough. An event that keeps
    // posting itself as due would never let this end.
    while (schedule.ProcessDueEvents() > 0) {
    }
}

void Play(ByteView stream, TsContainer& container, Qen::CSchedule& schedule)
{
    for (TsPacket const& packet : SplitPackets(stream)) {
        container.PutPacket(packet);
        RunSchedule(schedule);
    }
}

ProgramMap ProgramMapOf(ByteView stream)
{
    ProgramMap last;
    // Declared before the container that is constructed with it, and so destroyed after it. If no
    // map is published, the result is a default one.
    Qen::CSchedule schedule;
    TsContainer container(schedule);
    container.SubscribeProgramMap([&](ProgramMap const& programs) { last = programs; });
    Play(stream, container, schedule);
    // With other counters, or a PID's only packet would pass for its own duplicate.
    for (TsPacket& packet : SplitPackets(stream)) {
        packet.SetContinuityCounter(packet.GetContinuityCounter() + 1);
        container.PutPacket(packet);
        RunSchedule(schedule);
    }
    return last;
}

std::vector<Fragment> FragmentsOf(ByteView stream, unsigned pid, TsContainer::Descrambler descrambler)
{
    std::vector<Fragment> fragments;
    Qen::CSchedule schedule;
    TsContainer container(schedule, std::move(descrambler));
    container.SubscribeFragment(0, pid, [&](Fragment const& fragment) { fragments.push_back(fragment); });
    Play(stream, container, schedule);
    return fragments;
}

Bytes WithDoubledPackets(ByteView stream, unsigned percent, unsigned seed)
{
    size_t const count = stream.size() / TsPacket::SIZE;
    // Divided as a floating-point number, since 5 / 100 in integers would be 0.
    std::set<size_t> const doubled = RandomLosses(count, percent / 100.0, seed);
    Bytes result;
    for (size_t packet = 0; packet < count; ++packet)
        for (int copy = doubled.contains(packet) ? 2 : 1; copy > 0; --copy)
            Append(result, stream.subspan(packet * TsPacket::SIZE, TsPacket::SIZE));
    return result;
}

Bytes JoinFragments(std::vector<Fragment> const& fragments)
{
    Bytes joined;
    for (Fragment const& fragment : fragments)
        Append(joined, fragment.GetData());
    return joined;
}

} // namespace Vyr::Test
