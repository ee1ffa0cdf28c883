/*
 * Declares a walker that finds the end of a channel element by passing over its contents. The
 * private steps share one layout, made up of the window sequence, band limit, groups and sections,
 * which is rewritten as each channel is read.
 */
#pragma once

#include "es/aac/RateTables.h"
#include "es/aac/SyntaxWalker.h"

#include <array>
#include <cstdint>
#include <span>

namespace Vyr::Aac {

/// Skips the channel elements of a raw_data_block() (ISO/IEC 14496-3, 4.4.2), whose lengths only their codewords tell.
class ChannelWalker : SyntaxWalker {
public:
    // Holds the tables by reference, so they must outlive the walker.
    ChannelWalker(BitstreamReader& reader, RateTables_t const& tables) : SyntaxWalker(reader), m_Tables(tables) {}

    bool SkipSingleChannelElement();
    bool SkipChannelPairElement();
    bool SkipCouplingChannelElement();
    bool SkipLfeChannelElement();

private:
    static constexpr size_t MAX_WINDOWS = 8;
    static constexpr size_t MAX_BANDS = 64;

    // In the order of the 2-bit window_sequence field, which is cast to this type and indexes
    // GAIN_WINDOWS.
    enum class WindowSequence_e { OnlyLong, LongStart, EightShort, LongStop };

    // Bands from start up to but not including end, within one window group.
    struct Section_t {
        uint8_t codebook;
        uint8_t start;
        uint8_t end;
    };

    struct WindowGroup_t {
        unsigned windows = 0;
        size_t sectionCount = 0;
        // Only the first sectionCount entries belong to the current channel.
        std::array<Section_t, MAX_BANDS> sections;

        std::span<Section_t const> Sections() const { return {sections.data(), sectionCount}; }
    };

    bool SkipIndividualChannelStream(bool commonWindow);
    bool ParseIcsInfo();
    void GroupShortWindows(unsigned scaleFactorGrouping);
    bool SkipSectionData();
    bool SkipScaleFactorData();
    bool SkipPulseData();
    void SkipTnsData();
    void SkipGainControlData();
    bool SkipSpectralData();
    bool SkipCoefficients(unsigned codebook, unsigned count);
    bool DecodeEscapeSequence();

    bool IsShort() const { return m_WindowSequence == WindowSequence_e::EightShort; }
    std::span<WindowGroup_t> Groups() { return {m_Groups.data(), m_GroupCount}; }
    /// The section's bands below max_sfb that carry a scalefactor.
    size_t CountScaledBands(Section_t const& section) const;

    RateTables_t const& m_Tables;

    // The layout of the channel being walked.
    WindowSequence_e m_WindowSequence = WindowSequence_e::OnlyLong;
    unsigned m_MaxSfb = 0;
    std::span<uint16_t const> m_SwbOffsets;
    size_t m_GroupCount = 0;
    std::array<WindowGroup_t, MAX_WINDOWS> m_Groups;
};

} // namespace Vyr::Aac
