#pragma once

#include <qen/Uncopyable.h>
#include <vyr/tsio/srt/SrtModule.h>

namespace Vyr {

/// SRT on libsrt. It is no part of libvyr.so: link `vyr::srt` (CMake) or `vyr-srt` (pkg-config).
///
/// Its inputs call one listener over IPv4, once for each Start. A message that does not consist of whole transport
/// packets is dropped. Subscribers get ArrivalTsPackets, and may keep them.
///
/// Thread-safe. It keeps libsrt started, and must outlive its inputs.
class VYR_API LibSrtModule final : public SrtModule, Qen::CUncopyable {
public:
    LibSrtModule();
    ~LibSrtModule() override;

    /// Null when libsrt did not start.
    std::unique_ptr<SrtInput> CreateInput() override;

private:
    bool const m_Started;
};

} // namespace Vyr
