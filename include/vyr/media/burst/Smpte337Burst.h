#pragma once

#include <qen/Slice.h>
#include <vyr/Export.h>
#include <vyr/foundation/time/Pcr.h>

#include <cstdint>

namespace Vyr {

/// A run of AES3 subframes that carries SMPTE ST 337 data: two left-justified 32-bit words for each sample period.
///
/// Copies and slices share the words, which nobody changes once the burst is published.
class VYR_API Smpte337Burst {
public:
    /// Numbered as in SMPTE ST 338. Only Dolby E is told apart, since an output has to align it with the picture.
    enum class DataType_e : uint32_t { DolbyE = 28, Unspecified = 30 };

    /// Word pairs per second.
    static constexpr uint64_t SAMPLING_FREQUENCY = 48'000;
    /// The sync words Pa and Pb of the 16-bit mode.
    static constexpr uint32_t SYNC_WORD_A = 0xF872'0000;
    static constexpr uint32_t SYNC_WORD_B = 0x4E1F'0000;

    Smpte337Burst() = default;
    Smpte337Burst(Qen::CSlice<uint32_t> const& data, Pcr const& pts) : m_Data(data), m_Pts(pts) {}

    bool IsValid() const { return !m_Data.empty(); }
    Qen::CSlice<uint32_t> const& GetData() const { return m_Data; }
    /// In words.
    size_t GetSize() const { return m_Data.size(); }
    /// The time of the first word pair.
    Pcr GetPts() const { return m_Pts; }

    DataType_e GetDataType() const { return m_DataType; }
    void SetDataType(DataType_e dataType) { m_DataType = dataType; }
    /// The word at which a Dolby E frame begins; -1 for none.
    int GetPositionOfHead() const { return m_PositionOfHead; }
    void SetPositionOfHead(int position) { m_PositionOfHead = position; }

    /// Shares up to `count` words from `offset` on, and has their time. The position of head is copied as it is.
    Smpte337Burst Slice(size_t offset, size_t count) const;

private:
    Qen::CSlice<uint32_t> m_Data;
    Pcr m_Pts;
    DataType_e m_DataType = DataType_e::Unspecified;
    int m_PositionOfHead = -1;
};

} // namespace Vyr
