#pragma once

#include "es/aac/RateTables.h"
#include "es/aac/SyntaxWalker.h"

#include <vyr/es/aac/SbrHeader.h>

#include <array>
#include <span>

namespace Vyr::Aac {

/// id_syn_ele
enum class Element_e { SingleChannel, ChannelPair, CouplingChannel, LfeChannel, DataStream, ProgramConfig, Fill, End };

/// Walks the SBR payloads of one raw_data_block() (ISO/IEC 14496-3, 4.4.2.8) far enough to find parametric stereo.
class SbrWalker : SyntaxWalker {
public:
    SbrWalker(BitstreamReader& reader, RateTables_t const& tables, SbrHeader_t& header)
        : SyntaxWalker(reader), m_Tables(tables), m_Header(header)
    {}

    /// `extended` is the element before the fill element. The rest of the payload is left to the caller.
    bool ParseSbrExtensionData(Element_e extended, bool hasCrc);

    /// The finding of the last payload.
    bool HasPs() const { return m_HasPs; }

private:
    static constexpr size_t MAX_GRID_ENVELOPES = 8;
    static constexpr size_t MAX_ENVELOPES = 5;

    /// The time and frequency layout of one channel in the current frame.
    struct Channel_t {
        bool isBalance = false; ///< The second channel of a coupled pair.
        unsigned ampRes = 0;
        unsigned numEnv = 0;
        std::array<bool, MAX_GRID_ENVELOPES> freqRes{};
        std::array<bool, MAX_ENVELOPES> dfEnv{};
        std::array<bool, 2> dfNoise{};

        unsigned NumNoise() const { return numEnv > 1 ? 2 : 1; }
    };

    bool ParseSbrHeader();
    bool ParseSbrSingleChannelElement();
    bool ParseSbrChannelPairElement();
    bool SkipSbrGrid(Channel_t& channel);
    bool SkipSbrDtdf(Channel_t& channel);
    bool SkipSbrInvf();
    bool SkipSbrEnvelope(Channel_t const& channel);
    bool SkipSbrNoise(Channel_t const& channel);
    bool SkipSbrSinusoidalCoding();
    /// The end that both elements share; `operation` names the element for the log.
    bool ParseHarmonicsAndExtension(unsigned channels, char const* operation = __builtin_FUNCTION());
    void ReadFlags(std::span<bool> flags);

    RateTables_t const& m_Tables;
    SbrHeader_t& m_Header;
    bool m_HasPs = false;
};

} // namespace Vyr::Aac
