#include <vyr/atsc3/receiver/Atsc3Container.h>

#include <qen/Log.h>
#include <vyr/atsc3/receiver/Atsc3RxIpPort.h>
#include <vyr/es/aac/AacFragment.h>
#include <vyr/es/core/AudioAccessUnit.h>

namespace Vyr {

Atsc3Container::Atsc3Container(std::shared_ptr<Atsc3Processor> processor, bool isInputBlocking)
    : m_Processor(std::move(processor))
{
    m_Processor->SetInputBlocking(isInputBlocking);
    m_Processor->SubscribeAccessUnit({this, &Atsc3Container::ReceiveAccessUnit});
    m_Processor->SubscribeProgramMap({this, &Atsc3Container::ReceiveProgramMap});
    m_Processor->Start();
}

Atsc3Container::~Atsc3Container()
{
    m_IsRunning = false;
    m_Processor->Stop();
    m_Processor->UnsubscribeAccessUnit({this, &Atsc3Container::ReceiveAccessUnit});
    m_Processor->UnsubscribeProgramMap({this, &Atsc3Container::ReceiveProgramMap});
}

void Atsc3Container::Start()
{
    m_IsRunning = true;
    if (auto const port = std::dynamic_pointer_cast<Atsc3RxIpPort>(m_Processor->GetAtsc3RxPort()))
        port->Start();
}

void Atsc3Container::Stop()
{
    m_IsRunning = false;
    if (auto const port = std::dynamic_pointer_cast<Atsc3RxIpPort>(m_Processor->GetAtsc3RxPort()))
        port->Stop();
}

void Atsc3Container::SubscribeProgramMap(ProgramMapListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_ProgramMapListeners.Subscribe(listener);
    listener(m_Programs);
}

void Atsc3Container::UnsubscribeProgramMap(ProgramMapListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_ProgramMapListeners.Unsubscribe(listener);
}

void Atsc3Container::ReceiveProgramMap(ProgramMap const& programs)
{
    std::lock_guard const lock(m_Mutex);
    m_Programs = programs;
    m_ProgramMapListeners(programs);
}

void Atsc3Container::SubscribeFragment(unsigned int program, unsigned int stream, FragmentListener listener)
{
    std::lock_guard const lock(m_Mutex);
    auto& converter = m_FragmentConverters[{program, stream}];
    if (!converter)
        converter = std::make_shared<FragmentConverter_t>();
    converter->listeners.Subscribe(listener);
}

void Atsc3Container::UnsubscribeFragment(unsigned int program, unsigned int stream, FragmentListener listener)
{
    std::lock_guard const lock(m_Mutex);
    auto const converter = m_FragmentConverters.find({program, stream});
    if (converter == m_FragmentConverters.end()) {
        Qen::MyPrintf("Atsc3Container: Unsubscribe from missing delegate");
        return;
    }
    converter->second->listeners.Unsubscribe(listener);
    if (converter->second->listeners.IsEmpty())
        m_FragmentConverters.erase(converter);
}

void Atsc3Container::UnsubscribeAccessUnit(AuListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    m_AuListeners.Unsubscribe(listener);
}

void Atsc3Container::ReceiveAccessUnit(unsigned int program, unsigned int stream, AccessUnit const& unit)
{
    if (!m_IsRunning)
        return;

    std::lock_guard const lock(m_Mutex);
    if (auto const found = m_FragmentConverters.find({program, stream}); found != m_FragmentConverters.end()) {
        auto const converter = found->second;
        converter->SendFragment(unit);
    }
    m_AuListeners(program, stream, unit);
}

void Atsc3Container::FragmentConverter_t::SendFragment(AccessUnit const& unit) const
{
    auto const* const audio = dynamic_cast<AudioAccessUnit const*>(&unit);
    if (audio && audio->GetCodecInfo().codec == AudioCodecInfo_t::Codec_e::Aac)
        listeners(AacFragment(unit.GetData(), unit.GetPts(), audio->GetCodecInfo()));
    else
        listeners(Fragment(unit.GetData(), unit.GetPts(), 0));
}

void Atsc3Container::SubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener)
{
    m_Processor->SubscribeServiceDescramblingStatus(listener);
}

void Atsc3Container::UnsubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener)
{
    m_Processor->UnsubscribeServiceDescramblingStatus(listener);
}

void Atsc3Container::SetCertAccessInfo(std::string const& serverUrl, std::string const& user,
                                       std::string const& password)
{
    m_Processor->SetCertAccessInfo(serverUrl, user, password);
}

void Atsc3Container::ConfigureLlsAddress(Qen::CIpAddress const& address, uint16_t port,
                                         std::string const& interfaceName)
{
    m_Processor->ConfigureLlsAddress(address, port, interfaceName);
}

} // namespace Vyr
