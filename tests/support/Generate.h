#pragma once

#include <string>

namespace Vyr::Test {

/// The path of the file that a shell command writes to "$OUT". The command runs once for each build tree, however
/// many tests ask at a time; its text is the key, so it must not read files that change.
std::string Generate(std::string const& command, std::string const& extension);

/// The same for ffmpeg, given all its arguments except the output file.
///
///     auto const path = Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=1 -c:v mpeg2video", "ts");
std::string Ffmpeg(std::string const& arguments, std::string const& extension);

} // namespace Vyr::Test
