// Prints the pictures of the first H.264 stream on 239.1.1.1:5004 (UDP or RTP), until Enter is pressed.

#include <vyr/vyr.h>

#include <iostream>

int main()
{
    Vyr::AvcDefragmenter video;
    video.Subscribe([](Vyr::AccessUnit const& unit) {
        std::cout << unit.GetSize() << " bytes, PTS " << unit.GetPts().GetBase() << std::endl;
    });

    bool isFound = false;
    Vyr::TsContainer container(Vyr::SharedScheduler::Instance().GetSchedule());
    container.SubscribeProgramMap([&](Vyr::ProgramMap const& programs) {
        for (auto const& [number, program] : programs)
            for (auto const& stream : program.m_Streams)
                if (stream.m_Type == Vyr::Program::StreamType_e::AvcVideo && !std::exchange(isFound, true))
                    container.SubscribeFragment(number, stream.m_Pid, {&video, &Vyr::Defragmenter::PutFragment});
    });

    Vyr::TsInputIpSocket input; // declared last, so that it stops before what it feeds is destroyed
    if (!input.ConfigureIp({.m_IpV4Group = Qen::CIpAddress("239.1.1.1"), .m_Port = 5004}))
        return 1;
    input.Subscribe({&container, &Vyr::TsContainer::PutPacket});
    input.Start();
    input.SendIgmpJoin();
    std::cin.get();
    input.Stop();
    video.Drain(); // the last picture, which no next one ends
}
