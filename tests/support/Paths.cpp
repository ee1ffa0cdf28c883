/*
 * Builds paths into the build tree and into the folder of recordings, for which the environment
 * goes before the folder compiled in.
 */
#include "support/Paths.h"

#include <unistd.h>

#include <cstdlib>

namespace Vyr::Test {

std::string BuildPath(std::string const& relative)
{
    return VYR_BUILD_DIR "/" + relative;
}

std::string CapturePath(std::string const& name)
{
    char const* const fromEnvironment = std::getenv("VYR_CAPTURES_DIR");
    // A variable that is set but empty wins too, and makes each recording count as absent.
    std::string const directory = fromEnvironment ? fromEnvironment : VYR_CAPTURES_DIR;
    auto const path = directory + '/' + name;
    return !directory.empty() && access(path.c_str(), R_OK) == 0 ? path : "";
}

} // namespace Vyr::Test
