#include "support/Generate.h"

#include "support/Paths.h"
#include "support/Process.h"

#include <filesystem>

namespace Vyr::Test {

std::string Generate(std::string const& command, std::string const& extension)
{
    auto const stem = BuildPath("generated/") + std::to_string(std::hash<std::string>()(command));
    auto const path = stem + '.' + extension;
    if (!std::filesystem::exists(path)) {
        // Whoever gets the lock first makes the file, and gives it its name only when it is whole.
        std::filesystem::create_directories(BuildPath("generated"));
        CommandOutput("exec 9>" + Quote(stem + ".lock") + "; flock 9; test -e " + Quote(path) +
                      " && exit; export OUT=" + Quote(stem + ".unfinished." + extension) +
                      "; rm -rf \"$OUT\"; bash -o pipefail -c " + Quote(command) + " && mv \"$OUT\" " + Quote(path));
    }
    return path;
}

std::string Ffmpeg(std::string const& arguments, std::string const& extension)
{
    return Generate("ffmpeg -nostdin -v error " + arguments + " \"$OUT\"", extension);
}

} // namespace Vyr::Test
