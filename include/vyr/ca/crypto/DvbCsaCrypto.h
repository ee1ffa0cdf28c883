#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// The DVB Common Scrambling Algorithm, a product of the plug-in "libdvbcsa". One thread at a time.
class VYR_API DvbCsaCrypto {
public:
    static constexpr size_t CONTROL_WORD_SIZE = 8;

    virtual ~DvbCsaCrypto() = default;

    /// The key of even and odd packets alike. After a failure there is none.
    virtual bool SetControlWord(ByteSlice const& controlWord) = 0;
    /// Descrambles the first `length` bytes of one packet's payload in place. False without a key.
    virtual bool Decrypt(ByteSlice& payload, uint64_t length) = 0;
};

} // namespace Vyr
