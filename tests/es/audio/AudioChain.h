#pragma once

#include "support/Collector.h"
#include "support/Slices.h"

#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/Defragmenter.h>

#include <memory>

namespace Vyr::Test {

inline Pcr Pts(uint64_t base)
{
    return Pcr(base, 0);
}

/// Feeds the payload of one PES packet in pieces; the first announces the PES packet's length.
inline void FeedPes(Defragmenter& defragmenter, ByteView payload, Pcr pts = {}, size_t pieceSize = SIZE_MAX)
{
    uint64_t length = payload.size();
    for (auto rest = ToSlice(payload); !rest.empty(); rest.Skip(pieceSize))
        defragmenter.PutFragment(Fragment(rest.Sub(0, pieceSize), std::exchange(pts, Pcr()), std::exchange(length, 0)));
}

/// A defragmenter wired to its extractor, and all that comes out.
struct AudioChain {
    template <typename DefragmenterType, typename ExtractorType>
    static std::unique_ptr<AudioChain> Of()
    {
        auto chain = std::make_unique<AudioChain>();
        chain->defragmenter = std::make_unique<DefragmenterType>();
        chain->extractor = std::make_unique<ExtractorType>();
        chain->defragmenter->Subscribe({chain->extractor.get(), &AudioDataExtractor::PutAu});
        chain->extractor->Subscribe(chain->units);
        chain->extractor->SubscribeInfo(chain->infos);
        chain->extractor->SubscribeBitrate(chain->bitrates);
        return chain;
    }

    void Feed(ByteView payload, Pcr pts = {}, size_t pieceSize = SIZE_MAX)
    {
        FeedPes(*defragmenter, payload, pts, pieceSize);
    }

    std::vector<Bytes> Payloads() const
    {
        return Map([](auto const& unit) { return ToBytes(unit.GetData()); });
    }

    std::vector<int64_t> Sizes() const
    {
        return Map([](auto const& unit) { return static_cast<int64_t>(unit.GetSize()); });
    }

    std::vector<int64_t> SampleCounts() const
    {
        return Map([](auto const& unit) { return static_cast<int64_t>(unit.GetSampleCount()); });
    }

    /// At 90 kHz; -1 for none.
    std::vector<int64_t> Times() const
    {
        return Map([](auto const& unit) {
            return unit.GetPts().IsValid() ? static_cast<int64_t>(unit.GetPts().GetBase()) : -1;
        });
    }

    template <typename Function, typename Result = std::invoke_result_t<Function, AudioAccessUnit>>
    std::vector<Result> Map(Function function) const
    {
        std::vector<Result> results;
        for (auto const& unit : units.Items())
            results.push_back(function(unit));
        return results;
    }

    Collector<AudioAccessUnit> units;
    Collector<AudioCodecInfo_t> infos;
    Collector<uint64_t> bitrates;
    std::unique_ptr<AudioDataExtractor> extractor;
    std::unique_ptr<Defragmenter> defragmenter;
};

} // namespace Vyr::Test
