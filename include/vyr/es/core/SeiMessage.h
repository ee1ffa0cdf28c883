#pragma once

#include <vyr/es/core/RbspReader.h>

namespace Vyr {

/// The head of an sei_message() of H.264 or H.265.
struct VYR_API SeiMessage_t {
    enum class PayloadType_e : uint32_t {
        PicTiming = 1,
        ItuTT35 = 4,
        MasteringDisplay = 137,
        ContentLightLevel = 144,
        AlternativeTransferCharacteristics = 147
    };

    PayloadType_e payloadType{};
    uint64_t payloadSize = 0; ///< In bytes.

    /// False, with a log line, when there is no head or the payload would reach beyond the data.
    bool Parse(RbspReader& reader);
    void SkipPayload(RbspReader& reader) const;
};

} // namespace Vyr
