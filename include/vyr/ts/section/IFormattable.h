#pragma once

#include <vyr/Export.h>

#include <iosfwd>

namespace Vyr {

/// Something that prints itself as named fields.
class VYR_API IFormattable {
public:
    virtual ~IFormattable() = default;
    virtual void Format(std::ostream& stream) const = 0;
};

} // namespace Vyr
