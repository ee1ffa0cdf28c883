#pragma once

#include <vyr/media/picture/PictureProcessor.h>

namespace Vyr {

/// Changes the field order of interlaced pictures by delaying one field by a frame.
///
/// The first picture of a format yields nothing. Pictures that need no change pass; receivers may keep the others.
class VYR_API PictureFieldModifier : public PictureProcessor {
public:
    /// Bottom field first until this is called.
    void ConfigureOutput(bool topFieldFirst) { m_OutputTopFieldFirst = topFieldFirst; }

    void PutPicture(Picture const& picture) override;
    void Drain() override {}

private:
    Picture m_FieldStore; ///< The next output, of which only the delayed field is there yet.
    uint64_t m_StoredField = 0;
    bool m_OutputTopFieldFirst = false;
};

} // namespace Vyr
