/*
 * Times the packing of 1080p pictures for SDI and V210. One SDI benchmark chains a formatter to a
 * fragmenter and drops the datagrams; the other starts from a ready frame and passes each datagram
 * on to a transmitter. PackV210 gives the same picture to PicturePacker and to libavcodec's
 * encoder in every iteration and reports the ratio of their CPU times, with the encoder run while
 * the benchmark's timer is paused.
 */
#include "support/RandomPicture.h"

#include <vyr/media/picture/PicturePacker.h>
#include <vyr/media/sdi/SdiFormatter.h>
#include <vyr/media/sdi/SdiFragmenter.h>
#include <vyr/media/sdi/SdiOutputIpTransmit.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <ctime>

namespace Vyr::Bench {
namespace {

using enum PictureInfo_t::PixelFormat_e;

/// The items are frames of 1080p.
void SdiFormatAndFragment(benchmark::State& state)
{
    Picture const picture = Test::RandomPicture(1920, 1080, Yuv420p);
    SdiFormatter formatter;
    SdiFragmenter fragmenter;
    formatter.Subscribe([&](SdiFrame_t const& frame) { fragmenter.FragmentFrame(frame); });
    fragmenter.Subscribe([](ByteSlice const& datagram) { benchmark::DoNotOptimize(datagram.data()); });
    for (auto _ : state)
        formatter.PutPicture(picture);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SdiFormatAndFragment)->Unit(benchmark::kMillisecond);

/// Frames of 1080p through the queue to a loopback socket that nobody reads.
void SdiTransmit(benchmark::State& state)
{
    Qen::CIpAddress const loopback("127.0.0.1");
    // Port 0 lets the system choose a free port, which GetPort then passes to the transmitter. The
    // receiver is declared first and so outlives the transmitter, which keeps the port bound for
    // the whole run.
    Qen::CDatagramReceive const receiver(loopback, 0, {}, true);
    SdiOutputIpTransmit transmit(loopback, receiver.GetPort());
    SdiFragmenter fragmenter;
    // The transmitter gets a clone, so what it queues does not depend on the fragmenter's slice
    // once this callback has returned.
    fragmenter.Subscribe([&](ByteSlice const& datagram) { transmit.Send(datagram.Clone()); });
    SdiFrame_t const frame{.data = ByteSlice::Filled(size_t{5500} * 1125, 0x55)};
    transmit.Start();
    for (auto _ : state)
        fragmenter.FragmentFrame(frame);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SdiTransmit)->UseRealTime()->Unit(benchmark::kMillisecond);

/// libavcodec's encoder on one thread, reading the planes of a picture in place.
class LibavV210 : Qen::CUncopyable {
public:
    explicit LibavV210(Picture const& picture)
    {
        m_Context->width = m_Frame->width = static_cast<int>(picture.GetWidth());
        m_Context->height = m_Frame->height = static_cast<int>(picture.GetHeight());
        // Any format but Yuv422p is taken as 10-bit 4:2:2, so the picture must be one of these
        // two.
        m_Frame->format = m_Context->pix_fmt =
            picture.GetInfo()->pixelFormat.format == Yuv422p ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV422P10;
        m_Context->time_base = {1, 25};
        m_Context->thread_count = 1;
        for (Picture::Channel_e const channel : Picture::CHANNELS) {
            ByteSlice const plane = picture.GetChannel(channel);
            // The frame borrows the plane: the empty free callback leaves the memory to the
            // picture, which must therefore outlive this object. Because the frame has a buffer
            // reference, libavcodec can take a further reference when the frame is sent instead of
            // copying the planes.
            m_Frame->buf[channel] = av_buffer_create(plane.data(), plane.size(), [](void*, uint8_t*) {}, nullptr, 0);
            m_Frame->data[channel] = plane.data();
            m_Frame->linesize[channel] = static_cast<int>(picture.GetChannelLineSize(channel));
        }
        // The codec may be null here because the context was allocated for the V210 encoder.
        avcodec_open2(m_Context, nullptr, nullptr);
    }

    ~LibavV210()
    {
        av_packet_free(&m_Packet);
        av_frame_free(&m_Frame);
        avcodec_free_context(&m_Context);
    }

    bool Encode()
    {
        // Each frame sent has its packet fetched at once, which leaves the encoder ready to accept
        // the same frame again in the next call.
        return avcodec_send_frame(m_Context, m_Frame) == 0 && avcodec_receive_packet(m_Context, m_Packet) == 0;
    }

private:
    AVCodecContext* m_Context = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_V210));
    AVFrame* m_Frame = av_frame_alloc();
    AVPacket* m_Packet = av_packet_alloc();
};

void PackV210(benchmark::State& state, PictureInfo_t::PixelFormat_e format)
{
    Picture const picture = Test::RandomPicture(1920, 1080, format);
    PicturePacker const packer(picture, PicturePacker::Format_e::V210, true, false, false);
    ByteSlice const frame(packer.GetBufferSize());
    LibavV210 peer(picture);
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        std::clock_t const start = std::clock();
        bool const packed = packer.PackPicture(frame, false);
        std::clock_t const middle = std::clock();
        state.PauseTiming();
        bool const encoded = peer.Encode();
        ours += static_cast<double>(middle - start);
        theirs += static_cast<double>(std::clock() - middle);
        state.ResumeTiming();
        if (!packed || !encoded) {
            state.SkipWithError("the picture was refused");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Both sums are in ticks of std::clock, so the unit cancels out: 300 ticks against 600 give
    // 0.5, and a value below 1 means that the packer took less CPU time.
    state.counters["cpu_vs_libavcodec"] = ours / theirs;
}
BENCHMARK_CAPTURE(PackV210, From8Bit, Yuv422p)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PackV210, From10Bit, Yuv422p10)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vyr::Bench
