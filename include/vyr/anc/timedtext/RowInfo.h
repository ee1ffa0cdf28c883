#pragma once

#include <vyr/anc/timedtext/SmpteTtParser.h>

namespace Vyr {

/// One row of a caption window. Its text is that of `caption`.
struct RowInfo_t {
    SmpteTtParser::Style_t style;
    SmpteTtParser::Layout_t layout;
    SmpteTtParser::Caption_t caption;
};

/// The rows that are shown together, from the top. A row's key is its region id, followed by "_" and its number from 1
/// where the region shows several rows.
using CaptionWindow = std::map<std::string, RowInfo_t, NaturalOrder_t>;

} // namespace Vyr
