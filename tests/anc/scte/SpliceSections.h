#pragma once

#include "support/Bytes.h"

#include <qen/Crc.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <string_view>

namespace Vyr::Test {

// Two of the sample messages of SCTE 35.
inline Bytes SampleSpliceInsert()
{
    return FromBase64("/DAvAAAAAAAA///wFAVIAACPf+/+c2nALv4AUsz1AAAAAAAKAAhDVUVJAAABNWLbowo=");
}

inline Bytes SampleTimeSignal()
{
    return FromBase64("/DA0AAAAAAAA///wBQb+cr0AUAAeAhxDVUVJSAAAjn/PAAGlmbAICAAAAAAsoKGKNAIAmsnRfg==");
}

/// The sample messages of SCTE 35, in its order: time_signal and splice_insert with their descriptors.
inline std::vector<Bytes> PublishedSamples()
{
    std::vector<Bytes> samples;
    for (char const* const base64 :
         {"/DA0AAAAAAAA///wBQb+cr0AUAAeAhxDVUVJSAAAjn/PAAGlmbAICAAAAAAsoKGKNAIAmsnRfg==",
          "/DAvAAAAAAAA///wFAVIAACPf+/+c2nALv4AUsz1AAAAAAAKAAhDVUVJAAABNWLbowo=",
          "/DAvAAAAAAAA///wBQb+dGKQoAAZAhdDVUVJSAAAjn+fCAgAAAAALKChijUCAKnMZ1g=",
          "/DBIAAAAAAAA///wBQb+ek2ItgAyAhdDVUVJSAAAGH+fCAgAAAAALMvDRBEAAAIXQ1VFSUgAABl/nwgIAAAAACyk26AQAACZcuND",
          "/DAvAAAAAAAA///wBQb+rr//ZAAZAhdDVUVJSAAACH+fCAgAAAAALKVs9RcAAJUdsKg=",
          "/DBIAAAAAAAA///wBQb+ky44CwAyAhdDVUVJSAAACn+fCAgAAAAALKCh4xgAAAIXQ1VFSUgAAAl/nwgIAAAAACygoYoRAAC0IX6w",
          "/DAvAAAAAAAA///wBQb+rvF8TAAZAhdDVUVJSAAAB3+fCAgAAAAALKVslxEAAMSHai4=",
          "/DBhAAAAAAAA///wBQb+qM1E7QBLAhdDVUVJSAAArX+fCAgAAAAALLLXnTUCAAIXQ1VFSUgAACZ/"
          "nwgIAAAAACyy150RAAACF0NVRUlIAAAnf58ICAAAAAAsstezEAAAihiGnw=="})
        samples.push_back(FromBase64(base64));
    return samples;
}

/// A private_command, which no field but splice_command_length measures.
inline Bytes SamplePrivateCommand()
{
    return FromHex("fc301500000000000000fff004ffdeadbeef00006e1a19ed");
}

/// A splice_info_section around a command and a descriptor loop, both in hexadecimal.
inline Bytes SpliceSection(uint8_t type, std::string_view command, std::string_view descriptors = "",
                           uint64_t ptsAdjustment = 0)
{
    Bytes const body = FromHex(command);
    Bytes const loop = FromHex(descriptors);
    FieldWriter section;
    section.U8(0xFC);
    section.Bits(0x3, 4);
    section.Bits(17 + body.size() + loop.size(), 12);
    section.U8(0); // protocol_version
    section.U8(ptsAdjustment >> 32);
    section.U32(ptsAdjustment);
    section.Reserved(8 + 12); // cw_index, tier
    section.Bits(body.size(), 12);
    section.U8(type);
    section.Bytes(body);
    section.U16(loop.size());
    section.Bytes(loop);
    section.U32(Qen::Crc::Mpeg2(section.View()));
    return {section.View().begin(), section.View().end()};
}

/// Writes the CRC-32 anew after a change.
inline void Reseal(Bytes& section)
{
    StoreBe32(&section[section.size() - 4], Qen::Crc::Mpeg2(ByteView(section).first(section.size() - 4)));
}

constexpr std::string_view AVAIL_DESCRIPTOR = "00 08 43554549 00000135";
/// Two components, one with a time, and a break.
constexpr std::string_view COMPONENT_INSERT = "12345678 7F AF 02 01 FE000DBBA0 02 7F FE002932E0 0BAD 03 04";
/// A program event, a component event with a break, and a cancelled event.
constexpr std::string_view THREE_EVENT_SCHEDULE = "03"
                                                  "00000001 7F DF 4B3D3B00 0011 01 02"
                                                  "00000002 7F 3F 02 01 4B3D3B01 02 4B3D3B02 7E002932E0 0022 03 04"
                                                  "00000003 FF";

} // namespace Vyr::Test
