/*
 * Cuts the collected media data of a segment into samples and publishes each as an access unit
 * with its time stamps. BuildAccessUnit may run many times for one segment: it resumes at
 * nextSample, stops at the first sample that may still be completed, and lets go of the bytes
 * before it. Each whole sample is passed through DecryptSample and then to PublishSample, which
 * gives it the framing its codec needs. The decode time runs on from sample to sample and outlives
 * the segment, so that the next one can continue from it.
 */
#include "atsc3/bmff/BmffData.h"

#include <qen/Log.h>
#include <vyr/es/core/AudioAccessUnit.h>
#include <vyr/es/hevc/HevcAu.h>
#include <vyr/foundation/stats/Math.h>

namespace Vyr {
namespace {

using UnitType_e = HevcNal::UnitType_e;

// The length fields are taken to be four bytes long, the size of the start code that later
// overwrites them.
constexpr size_t NAL_LENGTH_SIZE = 4;

ByteSlice Concatenate(std::initializer_list<ByteView> pieces)
{
    size_t size = 0;
    for (ByteView const piece : pieces)
        size += piece.size();
    ByteSlice result(size);
    unsigned char* out = result.data();
    for (ByteView const piece : pieces)
        out = std::ranges::copy(piece, out).out;
    return result;
}

/// Calls `visit` with the position and size of each NAL unit, its length field included, as far as they are whole.
template <typename Visitor>
void ForEachNal(ByteView sample, Visitor visit)
{
    for (size_t position = 0; position + NAL_LENGTH_SIZE <= sample.size();) {
        size_t const size = NAL_LENGTH_SIZE + LoadBe32(&sample[position]);
        // Compares with what is left instead of adding to the position; a damaged length ends the
        // walk before anything outside the sample is visited.
        if (size > sample.size() - position)
            return;
        visit(position, size);
        position += size;
    }
}

bool IsRandomAccessWithoutSps(ByteView sample)
{
    bool isRandomAccess = false;
    bool hasSps = false;
    ForEachNal(sample, [&](size_t position, size_t size) {
        // An empty unit has no header byte, and at the end of the sample the read below would go
        // past it.
        if (size == NAL_LENGTH_SIZE)
            return;
        UnitType_e const type = HevcNal::UnitTypeOf(sample[position + NAL_LENGTH_SIZE]);
        isRandomAccess |= HevcNal::IsIrap(type);
        hasSps |= type == UnitType_e::Sps;
    });
    return isRandomAccess && !hasSps;
}

/// Adds the delimiter and the parameter sets that a byte stream needs and the sample lacks.
ByteSlice CompletePicture(ByteSlice const& sample, uint32_t sampleFlags, ByteView parameterSets)
{
    enum : uint32_t { DEPENDS_ON_OTHERS = 1, DEPENDS_ON_NONE = 2 };

    // Without a byte after the length field there is no unit type to read.
    if (sample.size() <= NAL_LENGTH_SIZE)
        return sample;
    UnitType_e const firstType = HevcNal::UnitTypeOf(sample[NAL_LENGTH_SIZE]);
    if (firstType == UnitType_e::Vps)
        return sample;
    if (firstType == UnitType_e::AccessUnitDelimiter) {
        if (!IsRandomAccessWithoutSps(sample))
            return sample;
        // Lies within the sample: a random access unit was found behind the delimiter, so the walk
        // has passed the delimiter as a whole.
        size_t const delimiterEnd = NAL_LENGTH_SIZE + LoadBe32(sample.data());
        return Concatenate({sample.Sub(0, delimiterEnd), parameterSets, sample.Sub(delimiterEnd)});
    }

    // The two bits of sample_depends_on: flags of 0x02000000 give 2, a picture that depends on no
    // other.
    uint32_t const dependsOn = sampleFlags >> 24 & 3;
    // Flags of zero, which tell nothing, are treated like those of an independent picture.
    if (sampleFlags == 0 || dependsOn == DEPENDS_ON_NONE)
        return Concatenate({BmffContainer::I_AUD, parameterSets, sample});
    return dependsOn == DEPENDS_ON_OTHERS ? Concatenate({BmffContainer::BP_AUD, sample}) : sample;
}

void ReplaceLengthsWithStartCodes(ByteSlice const& unit)
{
    // The walk reads a unit's length before it calls back, so overwriting the field here does not
    // lose the way to the next unit.
    ForEachNal(unit, [&](size_t position, size_t) { StoreBe32(&unit[position], 1); });
}

// ETSI TS 103 190-1, G.3
ByteSlice MakeAc4SyncFrame(ByteView frame)
{
    constexpr size_t SIZE_ESCAPE = 0xFFFF;

    std::array<unsigned char, 7> header = {0xAC, 0x40};
    // Frames below 0xFFFF bytes get a 4-byte header. Larger ones store the escape value and then a
    // 24-bit size: 70000 bytes give AC 40 FF FF 01 11 70.
    StoreBe16(&header[2], std::min(frame.size(), SIZE_ESCAPE));
    StoreBe24(&header[4], frame.size());
    return Concatenate({ByteView(header).first(frame.size() < SIZE_ESCAPE ? 4 : 7), frame});
}

AudioCodecInfo_t MakeAacInfo(uint32_t sampleRate, uint32_t channelCount)
{
    AudioCodecInfo_t info;
    info.codec = AudioCodecInfo_t::Codec_e::Aac;
    info.sampleRate = sampleRate;
    // Other channel counts leave the configuration at its default.
    if (channelCount == 1)
        info.channelConfig = AudioCodecInfo_t::ChannelConfig_e::Mono;
    else if (channelCount == 2)
        info.channelConfig = AudioCodecInfo_t::ChannelConfig_e::Stereo;
    return info;
}

/// `fraction` is in 2^-32 of a unit of the timescale. The time is rounded once, to the nearest tick; one before zero
/// wraps as a PTS does.
Pcr ToTimeStamp(uint64_t time, int64_t offset, uint64_t timescale, uint32_t fraction)
{
    __extension__ using Wide = __int128;
    if (timescale == 0)
        return Pcr(0);
    // 128 bits are needed because a 64-bit time is shifted up by 32 to make room for the fraction.
    Wide const units = (static_cast<Wide>(time) + offset) * (Wide{1} << 32) + fraction;
    Wide const unit = static_cast<Wide>(timescale) << 32;
    Wide const scaled = units * Pcr::BASE_FREQUENCY + unit / 2;
    // Division truncates towards zero, so a negative remainder takes one off to round down: -1 /
    // 10 becomes -1, not 0.
    Wide ticks = scaled / unit - (scaled % unit < 0 ? 1 : 0);
    ticks %= static_cast<Wide>(Pcr::BASE_RANGE);
    return Pcr(static_cast<uint64_t>(ticks < 0 ? ticks + static_cast<Wide>(Pcr::BASE_RANGE) : ticks), 0);
}

} // namespace

void BmffContainer::BuildAccessUnit(BmffData_t& stream, bool isSegmentOver)
{
    if (stream.isAwaitingTime) {
        if (isSegmentOver)
            Qen::MyPrintf("Program %s stream %u: Drop the segment, whose time did not come.", stream.service.c_str(),
                          stream.streamId);
        return;
    }
    ByteSlice const media = stream.mediaBuffer.GetData();
    size_t const mediaStart = stream.mediaStart;
    bool isDescrambled = false;
    for (; stream.nextSample < stream.trunSamples.size(); ++stream.nextSample) {
        BmffParser::TrunSample_t const& sample = stream.trunSamples[stream.nextSample];
        size_t const start = stream.sampleStarts[stream.nextSample];
        size_t const end = start + sample.size;
        // sampleStarts counts from the start of the media data, while the buffer begins at
        // mediaStart; hence the subtraction below.
        if (stream.filled.Covers(start, end)) {
            if (sample.size > 0) {
                ByteSlice const data = CutMediaBuffFromMixBuff(media, start - mediaStart, sample.size);
                isDescrambled = DecryptSample(stream, data);
                PublishSample(stream, sample, data);
            }
        } else if (isSegmentOver || stream.furthestEnd > end) { // nothing comes back
            Qen::MyPrintf("Program %s stream %u: Drop sample %zu, which lost bytes.", stream.service.c_str(),
                          stream.streamId, stream.nextSample);
        } else {
            break;
        }
        // Dropped and empty samples count too, which keeps the times of those after them right.
        stream.decodeTime += sample.duration != 0 ? sample.duration : stream.defaultDuration;
    }
    if (stream.nextSample < stream.trunSamples.size()) {
        size_t const start = stream.sampleStarts[stream.nextSample];
        // The next sample may begin beyond the bytes received: with mediaStart 1000, a start of
        // 4000 and 2500 bytes held, all 2500 go and mediaStart still becomes 4000.
        stream.mediaBuffer.DropFront(std::min(start - mediaStart, media.size()));
        stream.mediaStart = start;
        stream.filled.DropBefore(start);
        return;
    }
    ReportDescrambled(stream, isDescrambled);
    ResetBmffData(stream, true);
}

void BmffContainer::PublishSample(BmffData_t const& stream, BmffParser::TrunSample_t const& sample,
                                  ByteSlice const& data)
{
    int64_t const offset = sample.version == 0 ? int64_t{sample.compositionOffset} : sample.signedCompositionOffset;
    Pcr const dts = ToTimeStamp(stream.decodeTime, 0, stream.timescale, stream.decodeFraction);
    // Computed from the exact time, not from the rounded DTS, so that rounding errors do not add
    // up.
    Pcr const pts = ToTimeStamp(stream.decodeTime, offset, stream.timescale, stream.decodeFraction);
    auto const publish = [&](AccessUnit const& unit) { Publish(stream.program, stream.streamId, unit); };

    switch (stream.codecType) {
    case BmffParser::CodecType_e::Hevc: {
        // Has to precede the start codes, since it reads the length fields. The delimiters and
        // parameter sets it inserts must carry length fields as well, or the replacement walk
        // would go astray.
        ByteSlice const picture = CompletePicture(data, sample.flags, stream.parameterSets);
        ReplaceLengthsWithStartCodes(picture);
        publish(HevcAu(picture, pts, dts, {}));
        break;
    }
    case BmffParser::CodecType_e::Ac4: publish(AudioAccessUnit({MakeAc4SyncFrame(data), pts, dts}, {}, 0)); break;
    case BmffParser::CodecType_e::Aac:
        publish(AudioAccessUnit({data, pts, dts}, MakeAacInfo(stream.sampleRate, stream.channelCount), 0));
        break;
    case BmffParser::CodecType_e::None: break;
    }
}

} // namespace Vyr
