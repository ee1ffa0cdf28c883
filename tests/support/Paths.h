#pragma once

#include <string>

namespace Vyr::Test {

/// A path in the build tree, such as BuildPath("bin/some-example").
std::string BuildPath(std::string const& relative);

/// The path of a recording (file or folder) in VYR_CAPTURES_DIR; empty when it is not there.
std::string CapturePath(std::string const& name);

} // namespace Vyr::Test

/// Skips the test unless the recording is there.
///
///     VYR_REQUIRE_CAPTURE("dvb-hd.ts");
///     auto const stream = ReadFile(CapturePath("dvb-hd.ts"));
#define VYR_REQUIRE_CAPTURE(name)                                                                                      \
    if (::Vyr::Test::CapturePath(name).empty())                                                                        \
    GTEST_SKIP() << "VYR_CAPTURES_DIR is not set or lacks " << (name)
