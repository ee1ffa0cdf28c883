#pragma once

#include <qen/Uncopyable.h>
#include <vyr/Export.h>
#include <vyr/anc/scte/SpliceCommands.h>
#include <vyr/anc/scte/SpliceDescriptor.h>
#include <vyr/ts/section/Section.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vyr {

/// A read-only view of an SCTE 35 splice_info_section, in the short or the long form. It decrypts nothing.
///
/// Ask IsValid first; on other bytes the getters mean nothing, but stay inside the slice. The slices and descriptors
/// that it returns share the section's buffer.
class VYR_API SpliceInfoSection : public Section, Qen::CUncopyable {
public:
    static constexpr uint8_t TABLE_ID = 0xFC;

    explicit SpliceInfoSection(ByteSlice const& data) : Section(data, false) {}

    /// Whether the command and the descriptor loop lie inside the slice; logs why not. Neither table_id nor the CRC
    /// is checked.
    bool IsValid() const;

    uint8_t GetProtocolVersion() const;
    bool IsEncrypted() const;
    uint8_t GetEncryptionAlgorithm() const;
    uint64_t GetPtsAdjustment() const;
    uint8_t GetCwIndex() const;
    /// splice_command_length as it was sent, which may be 0xFFF for "not given".
    uint16_t GetCommandSize() const;
    /// A SpliceCommandType_e, or any other value.
    uint8_t GetCommandType() const;

    /// The command: as long as its own fields say for a type that SpliceCommandType_e names, else as long as
    /// splice_command_length says (SCTE 35 9.7.6).
    ByteSlice GetCommandBuffer() const;
    uint8_t const* GetSpliceCommandBegin() const { return GetCommandBuffer().begin(); }
    uint8_t const* GetSpliceCommandEnd() const { return GetCommandBuffer().end(); }
    size_t GetSpliceCommandSize() const { return GetCommandBuffer().size(); }

    /// The descriptors that lie wholly inside the loop.
    std::vector<std::shared_ptr<SpliceDescriptor const>> GetSpliceDescriptors() const;
    size_t GetSpliceDescriptorCount() const { return GetSpliceDescriptors().size(); }
    /// Empty for an index beyond the count.
    std::shared_ptr<SpliceDescriptor const> GetSpliceDescriptor(size_t index) const;

private:
    struct SpliceInfoSection_t;

    SpliceInfoSection_t Read() const;
};

} // namespace Vyr
