#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Vyr {

struct ProgramResult_t {
    bool succeeded = false;
    std::vector<std::string> lines; ///< Of its standard output, without their line ends.
};

/// Runs a program from the search path to its end, without a shell and with LC_ALL=C so that its output can be parsed.
/// Nothing when it cannot be started.
std::optional<ProgramResult_t> RunProgram(std::vector<std::string> command);

} // namespace Vyr
