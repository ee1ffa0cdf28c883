// The fragments and the clock of a TsContainer.

#include <vyr/tsproc/container/TsContainer.h>

#include <qen/Log.h>

namespace Vyr {

// The first listener of a PID creates its converter and hooks it into the demultiplexer; later
// ones join that converter.
void TsContainer::SubscribeFragment(unsigned int, unsigned int pid, FragmentListener listener)
{
    std::lock_guard const lock(m_ConverterMutex);
    auto const [entry, isNew] = m_Converters.try_emplace(pid);
    // The demultiplexer is given this address, so the entry must neither move nor go while the PID
    // is subscribed.
    FragmentConverter_t& stream = entry->second;
    stream.converter.Subscribe(listener);
    if (isNew) {
        // Set before the demultiplexer can deliver, since PutTsPacket chooses its path by it.
        stream.descrambler = m_Descrambler;
        m_Demultiplexer.Subscribe(uint16_t(pid), {&stream, &FragmentConverter_t::PutTsPacket});
    }
}

void TsContainer::UnsubscribeFragment(unsigned int, unsigned int pid, FragmentListener listener)
{
    std::lock_guard const lock(m_ConverterMutex);
    auto const entry = m_Converters.find(pid);
    if (entry == m_Converters.end())
        return Qen::MyPrintf("TsContainer: Unsubscribe from missing delegate");

    FragmentConverter_t& stream = entry->second;
    stream.converter.Unsubscribe(listener);
    if (stream.converter.HasListeners())
        return m_Demultiplexer.AwaitDelivery();
    // Must come before the erase, which destroys the object that this delegate points to.
    m_Demultiplexer.Unsubscribe(uint16_t(pid), {&stream, &FragmentConverter_t::PutTsPacket});
    m_Converters.erase(entry);
}

void TsContainer::DrainStaleHolds()
{
    std::lock_guard const lock(m_ConverterMutex);
    for (auto& [pid, stream] : m_Converters)
        stream.converter.DrainStale();
}

void TsContainer::FragmentConverter_t::PutTsPacket(TsPacket const& packet)
{
    if (descrambler)
        return Descramble(packet);
    converter.PutTsPacket(packet);
}

void TsContainer::FragmentConverter_t::Descramble(TsPacket const& packet)
{
    // A listener may still hold the last packet's buffer, and writing into it would change what
    // that listener keeps.
    if (!clearPacket.GetData().IsSoleOwner())
        clearPacket = TsPacket();
    uint8_t const* const ownBytes = clearPacket.GetTsPacketPointer();
    bool const descrambled = descrambler(packet, clearPacket);
    // An unchanged address means that our own buffer was filled and can serve again. If
    // descrambling fails, the packet goes on as it came.
    if (clearPacket.GetTsPacketPointer() == ownBytes)
        return converter.PutTsPacket(descrambled ? clearPacket : packet);

    // The descrambler brought a buffer of its own, which is neither to be held nor to be written again.
    TsPacket const foreign = std::move(clearPacket);
    converter.PutTsPacket(descrambled ? foreign : packet);
}

std::shared_ptr<Stc> TsContainer::GetStc(unsigned int program, unsigned int)
{
    uint16_t pcrPid = 0;
    {
        // Released before m_ConverterMutex is taken, so the two are never nested here.
        std::lock_guard const lock(m_PmtMutex);
        if (auto const pmt = m_Pmts.find(uint16_t(program)); pmt != m_Pmts.end())
            pcrPid = pmt->second.GetPcrPid();
    }

    std::lock_guard const lock(m_ConverterMutex);
    if (pcrPid != m_StcPid) {
        Demultiplexer::Listener const clock(m_Stc.get(), &TsRealTimeStc::PutTsPacket);
        // There is one clock for the whole container: asking for a program with another PCR PID
        // moves it for every holder of the pointer.
        m_Demultiplexer.Unsubscribe(std::exchange(m_StcPid, pcrPid), clock);
        m_Demultiplexer.Subscribe(pcrPid, clock);
    }
    return m_Stc;
}

} // namespace Vyr
