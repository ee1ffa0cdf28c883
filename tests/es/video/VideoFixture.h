/*
 * Supplies the video tests with a recording pipeline and with writers for test bitstreams.
 * VideoChain joins the defragmenter of a codec to its extractor: Put() cuts bytes into fragments,
 * complete units pass on to the extractor, and what comes out is kept in public members to
 * compare. RbspWriter assembles a NAL unit field by field, and Nal() completes it with stop bit,
 * escapes and start code.
 */
#pragma once

#include "support/Collector.h"
#include "support/Slices.h"

#include <vyr/es/avc/AvcDataExtractor.h>
#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/es/hevc/HevcDataExtractor.h>
#include <vyr/es/hevc/HevcDefragmenter.h>
#include <vyr/es/mpeg2/Mpeg2VideoDataExtractor.h>
#include <vyr/es/mpeg2/Mpeg2VideoDefragmenter.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <bit>

namespace Vyr::Test {

enum class VideoCodec { Avc, Hevc, Mpeg2 };

inline Pcr Pts(uint64_t base)
{
    return {base, 0};
}

/// A defragmenter feeding its extractor, with copies of all that they publish.
class VideoChain {
public:
    // The callbacks hold this, so a chain must stay where it was built.
    explicit VideoChain(VideoCodec codec)
    {
        switch (codec) {
        case VideoCodec::Avc: Make<AvcDefragmenter, AvcDataExtractor>(); break;
        case VideoCodec::Hevc: Make<HevcDefragmenter, HevcDataExtractor>(); break;
        case VideoCodec::Mpeg2: Make<Mpeg2VideoDefragmenter, Mpeg2VideoDataExtractor>(); break;
        }
        defragmenter->Subscribe([this](AccessUnit const& unit) {
            // Recorded ahead of the extractor, so a unit that it drops still has an entry here but
            // none in units.
            offsets.push_back(dynamic_cast<StartCodeAccessUnit const&>(unit).GetOffsets());
            extractor->PutAu(unit);
        });
        extractor->SubscribeInfo(infos);
        extractor->SubscribeCcPacket([this](CcPacket_t const& packet) { captions.emplace_back().Clone(packet); });
        extractor->Subscribe([this](VideoAccessUnit const& unit) {
            units.push_back(ToBytes(unit.GetData()));
            times.push_back(unit.GetPts());
            // Relies on the values of the enumeration: 0 is unknown, 1 is B, 2 is P and 3 is I.
            frameTypes += "?BPI"[static_cast<size_t>(unit.GetFrameType())];
        });
    }

    /// One PES packet, in fragments of the given size.
    void Put(ByteView bytes, Pcr pts = {}, size_t pieceSize = SIZE_MAX)
    {
        ByteSlice const data = ToSlice(bytes);
        // The step is capped at the size of the data, so that SIZE_MAX means one piece; pieceSize
        // must not be 0. The exchange leaves the time on the first fragment alone.
        for (size_t position = 0; position < data.size(); position += std::min(pieceSize, data.size()))
            defragmenter->PutFragment({data.Sub(position, pieceSize), std::exchange(pts, {}), 0});
    }

    std::vector<Bytes> units;
    std::vector<StartCodeAccessUnit::Offsets> offsets;
    std::vector<Pcr> times;
    std::string frameTypes;
    std::vector<CcPacket_t> captions;
    Collector<VideoCodecInfo_t> infos;
    // Members are destroyed in reverse order: the defragmenter before the extractor it calls, and
    // both before the containers that their callbacks fill.
    std::unique_ptr<VideoDataExtractor> extractor;
    std::unique_ptr<Defragmenter> defragmenter;

private:
    template <typename Framing, typename Extraction>
    void Make()
    {
        defragmenter = std::make_unique<Framing>();
        extractor = std::make_unique<Extraction>();
    }
};

/// Writes the syntax of an H.264 or H.265 NAL unit.
class RbspWriter {
public:
    RbspWriter& U(unsigned bits, uint64_t value)
    {
        m_Writer.Bits(value, bits);
        return *this;
    }
    // Exp-Golomb code: Ue(4) writes 5, which is 101 in binary, in 2 * 3 - 1 = 5 bits as 00101.
    RbspWriter& Ue(uint64_t value) { return U(2 * std::bit_width(value + 1) - 1, value + 1); }
    RbspWriter& Raw(ByteView bytes)
    {
        m_Writer.Bytes(bytes);
        return *this;
    }

    /// With trailing bits and emulation prevention.
    Bytes Payload()
    {
        // The stop bit goes into the writer itself, so Payload() or Nal() is to be called once per
        // writer.
        U(1, 1);
        Bytes payload;
        int zeros = 0;
        for (unsigned char const byte : m_Writer.View()) {
            // After two zeros a byte of 0 to 3 could be taken for part of a start code, so 00 00
            // 01 becomes 00 00 03 01. The inserted 3 ends the run, and counting starts anew with
            // the current byte.
            if (zeros == 2 && byte <= 3) {
                payload.push_back(3);
                zeros = 0;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            payload.push_back(byte);
        }
        return payload;
    }
    /// Behind a four-byte start code and the header, which is given in hex.
    Bytes Nal(std::string const& header) { return Join({FromHex("00000001" + header), Payload()}); }

private:
    FieldWriter m_Writer;
};

/// An sei_message() of less than 255 bytes.
inline Bytes SeiMessage(unsigned char type, Bytes const& payload)
{
    return Join({{type, static_cast<unsigned char>(payload.size())}, payload});
}

} // namespace Vyr::Test
