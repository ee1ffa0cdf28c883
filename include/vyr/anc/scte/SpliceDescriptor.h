#pragma once

#include <vyr/Export.h>
#include <vyr/anc/scte/SpliceView.h>

#include <cstdint>
#include <vector>

namespace Vyr {

/// One splice_descriptor() of SCTE 35, from its tag on. One that is shorter than an identifier has no private bytes.
class VYR_API SpliceDescriptor : public SpliceView {
public:
    /// splice_descriptor_tag and descriptor_length
    static constexpr size_t HEADER_SIZE = 2;
    static constexpr size_t IDENTIFIER_SIZE = 4;

    struct VYR_API SpliceDescriptor_t {
        ByteView bytes;
        void Format(std::ostream& stream, bool printName, size_t indent) const;
    };

    using SpliceView::SpliceView;

    uint8_t GetTag() const;
    ByteSlice GetIdentifier() const;
    /// The size of the whole descriptor.
    size_t GetBfsLength() const;
    /// The bytes of descriptor_length that are not private bytes.
    size_t GetOverhead() const { return IDENTIFIER_SIZE; }

    /// The private bytes, which follow the identifier.
    std::vector<unsigned char> GetPrivateData() const;
    uint8_t const* GetDataPtr() const;
    size_t GetDataLength() const;

    void Format(std::ostream& stream) const override;
};

} // namespace Vyr
