#pragma once

#include "support/Bytes.h"
#include "support/Collector.h"
#include "support/Slices.h"

#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/Defragmenter.h>

#include <gtest/gtest.h>

#include <algorithm>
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

    /// Feeds the frames in PES packets of `perPes` each, in pieces of a transport packet's payload, each packet with
    /// the time of its first frame, and then drains the defragmenter.
    void FeedInPes(std::vector<Bytes> const& frames, std::vector<int64_t> const& times, size_t perPes)
    {
        for (size_t first = 0; first < frames.size(); first += perPes) {
            auto const begin = frames.begin() + static_cast<ptrdiff_t>(first);
            auto const end = frames.begin() + static_cast<ptrdiff_t>(std::min(frames.size(), first + perPes));
            Feed(Join(std::vector<Bytes>(begin, end)), Pcr(static_cast<uint64_t>(times[first]), 0), 184);
        }
        defragmenter->Drain();
    }

    Collector<AudioAccessUnit> units;
    Collector<AudioCodecInfo_t> infos;
    Collector<uint64_t> bitrates;
    std::unique_ptr<AudioDataExtractor> extractor;
    std::unique_ptr<Defragmenter> defragmenter;
};

/// Fails unless every unit that `impaired` gave is one that `clean` gave, in the same order and at the same time, or,
/// with `orNone`, without a time.
inline ::testing::AssertionResult KeepsTimesOf(AudioChain const& impaired, AudioChain const& clean, bool orNone = false)
{
    auto const cleanPayloads = clean.Payloads();
    auto const cleanTimes = clean.Times();
    auto const payloads = impaired.Payloads();
    auto const times = impaired.Times();
    size_t at = 0;
    for (size_t i = 0; i < payloads.size(); ++at) {
        if (at == cleanPayloads.size())
            return ::testing::AssertionFailure() << "unit " << i << " is none of the clean run's";
        if (payloads[i] != cleanPayloads[at])
            continue;
        if (times[i] != cleanTimes[at] && !(orNone && times[i] == -1))
            return ::testing::AssertionFailure()
                   << "unit " << i << " (clean " << at << ") at " << times[i] << " instead of " << cleanTimes[at];
        ++i;
    }
    return ::testing::AssertionSuccess();
}

/// Fails unless `impaired` gave every unit of `clean` but `damaged` of them, as KeepsTimesOf tells.
inline ::testing::AssertionResult KeepsEveryOtherUnit(AudioChain const& impaired, AudioChain const& clean,
                                                      size_t damaged, bool orNone)
{
    if (impaired.units.Count() + damaged != clean.units.Count())
        return ::testing::AssertionFailure()
               << impaired.units.Count() << " units of " << clean.units.Count() << ", " << damaged << " damaged";
    return KeepsTimesOf(impaired, clean, orNone);
}

} // namespace Vyr::Test
