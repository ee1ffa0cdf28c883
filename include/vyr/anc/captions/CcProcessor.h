#pragma once

#include <qen/Delegate.h>
#include <qen/MessageQueue.h>
#include <qen/Thread.h>
#include <vyr/Export.h>
#include <vyr/anc/core/AdpContainer.h>
#include <vyr/anc/core/AncCommon.h>
#include <vyr/anc/core/SubtitlePesData.h>
#include <vyr/es/core/CcPacket.h>
#include <vyr/es/core/VideoCodecInfo.h>

#include <array>
#include <atomic>
#include <deque>
#include <vector>

namespace Vyr {

/// Puts ATSC A/53 caption data into presentation order, and turns each packet into an SMPTE ST 334-2 caption
/// distribution packet (CDP) and a subtitle record. To do so it holds back between 4 and 12 packets.
///
/// One caller of ReceiveCcPacket at a time; the CDP listeners run on its thread. Subtitle listeners run on the thread
/// "VYR-SendSubtitlePesData" with no lock held, and records are dropped while 100 are waiting for them.
class VYR_API CcProcessor : public Qen::CPublisher<void(AdpContainer const&)> {
public:
    using SubtitleListener = Qen::CFunctor<void(SubtitlePesData_t const&)>;

    /// The most constructs of one kind that wait for a slot in a CDP; beyond that the oldest are dropped.
    static constexpr size_t MAX_WAITING_CONSTRUCTS = 4096;

    CcProcessor();
    ~CcProcessor();

    Qen::CFunctor<void(CcPacket_t const&)> GetSubscriber() { return {this, &CcProcessor::ReceiveCcPacket}; }

    void SubscribeSubtitle(SubtitleListener const& listener) { m_SubtitleListeners.Subscribe(listener); }
    void UnsubscribeSubtitle(SubtitleListener const& listener) { m_SubtitleListeners.Unsubscribe(listener); }

    /// Gives the frame rate, without which no captions get through. May be called from any thread; it takes effect
    /// with the next packet, and drops the constructs that wait for a slot.
    void SetVideoCodecInfo(VideoCodecInfo_t const& info);

    /// Copies the packet's bytes. A packet without any is ignored.
    void ReceiveCcPacket(CcPacket_t const& packet);

private:
    enum Queue_e { FIELD_1, FIELD_2, DTVCC, QUEUE_COUNT };

    struct CcQueuePacket_t {
        CcPacket_t packet;
        /// The packet's PTS, or for a packet without one that of its predecessor.
        Pcr position;
    };

    /// How the constructs of one CDP are shared out.
    struct Budget_t {
        AncCommon::FrameRate_e frameRate = AncCommon::FrameRate_e::Unknown;
        unsigned ccCount = 0;
        unsigned cea608Count = 0;
    };

    void UpdateCodecInfo(unsigned inputCcCount);
    void RestartAfterJump();
    void Hold(CcPacket_t const& packet);
    void OutputEarliest();
    Queue_e SaveCcData(CcPacket_t const& packet);
    CcPacket_t::CaptionData_t TakeConstruct(Queue_e queue);
    void SendCdp(Pcr const& pts, Queue_e firstField);
    void PutSubtitle(SubtitlePesData_t record);
    bool SendSubtitlePesData();

    std::atomic<AncCommon::FrameRate_e> m_FrameRate = AncCommon::FrameRate_e::Unknown;
    std::atomic<bool> m_IsConfigured = false;
    Budget_t m_Budget;
    uint64_t m_JumpThreshold = 0; ///< in 90 kHz ticks

    std::vector<CcQueuePacket_t> m_Held; ///< earliest first
    size_t m_Depth;
    Pcr m_LastInputPts;
    Pcr m_LastPosition;
    Pcr m_LastOutputPts;

    std::array<std::deque<CcPacket_t::CaptionData_t>, QUEUE_COUNT> m_Constructs;
    uint16_t m_SequenceCounter = 0;

    Qen::CDelegate<void(SubtitlePesData_t const&)> m_SubtitleListeners;
    Qen::CMessageQueue<SubtitlePesData_t> m_Subtitles;
    Qen::CThread m_Thread;
};

} // namespace Vyr
