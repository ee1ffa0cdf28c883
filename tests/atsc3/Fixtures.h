/*
 * Shared tools of the container tests: Units collects copies of the access units that a container
 * reports, and small builders make the boxes that segments start with. Init joins an ftyp, the
 * track boxes and a sample entry, and AacInit is the shortest way to a complete one.
 */
#pragma once

#include "support/Atsc3Sender.h"
#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <vyr/net/packet/UdpDatagram.h>
#include <vyr/tsproc/container/MediaContainer.h>

#include <gmock/gmock.h>

namespace Vyr::Test::Atsc3 {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Key;
using testing::SizeIs;

inline UdpDatagram Datagram(ByteView payload)
{
    return UdpDatagram(ToSlice(Udp(payload)));
}

struct Unit {
    unsigned program;
    unsigned stream;
    Bytes data;
    Pcr pts;
    Pcr dts;
};

/// Keeps copies of the access units that it is given.
class Units : public Collector<Unit> {
public:
    // The listener points to this object, which must outlive the container it is given to.
    MediaContainer::AuListener Listener() { return {this, &Units::PutAu}; }

    std::vector<Unit> Of(unsigned program, unsigned stream) const
    {
        auto units = Items();
        std::erase_if(units, [&](Unit const& unit) { return unit.program != program || unit.stream != stream; });
        return units;
    }

    std::vector<Bytes> Data() const
    {
        std::vector<Bytes> data;
        for (auto const& unit : Items())
            data.push_back(unit.data);
        return data;
    }

private:
    void PutAu(unsigned program, unsigned stream, AccessUnit const& unit)
    {
        Put({program, stream, ToBytes(unit.GetData()), unit.GetPts(), unit.GetDts()});
    }
};

using Vyr::Test::DecodedFrames;

inline std::vector<std::string> DecodedFrames(std::vector<Unit> const& units)
{
    Bytes stream;
    for (auto const& unit : units)
        Append(stream, unit.data);
    TempDir const folder;
    // A raw stream has no file header to tell its format, so the format is named here.
    return DecodedFrames(folder.Write("units", stream), "0:v", "-f hevc");
}

inline Bytes Ftyp(std::string_view brands = "dash")
{
    // Major brand, minor version, then the compatible brands of four letters each, run together;
    // an empty string gives none.
    return Box("ftyp", {FromText("isom"), Bytes(4), FromText(brands)});
}

inline Bytes TrackBoxes(std::string_view handler, uint32_t timescale)
{
    return Join({Box("mdhd", {Be(4, {0, 0, 0, timescale, 0, 0})}), Box("hdlr", {Bytes(8), FromText(handler)})});
}

inline Bytes Init(std::string_view handler, Bytes const& sampleEntry, uint32_t timescale = 90000)
{
    // The track boxes lie directly in the moov, without the trak and mdia levels of an ordinary
    // file.
    return Join({Ftyp(), Box("moov", {TrackBoxes(handler, timescale), sampleEntry})});
}

inline Bytes AudioEntry(std::string_view type, Bytes const& children = {})
{
    // 16 bytes lead up to the channel count; then come 2 channels, 16 bits and the rate as 16.16
    // fixed point: 48000 with a fraction of 0.
    return Box(type, {Bytes(16), Be(2, {2, 16, 0, 0, 48000, 0}), children});
}

/// Its samples come out as they went in.
inline Bytes AacInit(uint32_t timescale = 90000)
{
    return Init("soun", AudioEntry("mp4a"), timescale);
}

} // namespace Vyr::Test::Atsc3
