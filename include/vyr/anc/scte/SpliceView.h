#pragma once

#include <qen/Uncopyable.h>
#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>
#include <vyr/ts/section/IFormattable.h>

#include <cstdint>
#include <utility>

namespace Vyr {

/// Base of the read-only views of SCTE 35 commands and descriptors. Times and durations are in 90 kHz ticks.
///
/// A view shares the buffer of its slice, as do the slices that it returns. It never reads beyond the slice: a field
/// that is absent or cut off reads 0 and is not printed.
///
/// Each view has a layout record, named after it with `_t`, that prints the same fields inside another printout: its
/// name, if wanted, at `indent`, and its fields three columns further in.
class VYR_API SpliceView : public IFormattable, Qen::CUncopyable {
public:
    explicit SpliceView(ByteSlice data) : m_Data(std::move(data)) {}

    uint8_t* GetBfsPtr() { return m_Data.data(); }
    uint8_t const* GetBfsPtr() const { return m_Data.data(); }

protected:
    ByteSlice const& GetData() const { return m_Data; }

private:
    ByteSlice m_Data;
};

} // namespace Vyr
