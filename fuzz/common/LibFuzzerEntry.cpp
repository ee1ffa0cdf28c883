/*
 * Connects libFuzzer to the harness: the initializer can write the seeds to a folder instead of
 * fuzzing, and each input that libFuzzer makes goes to RunIsolated.
 */
#include "fuzz/common/Harness.h"

#include "support/Files.h"

#include <cstdlib>

/// `--write-seeds=<folder>` does only that.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    constexpr std::string_view OPTION = "--write-seeds=";
    if (*argc != 2 || !std::string_view((*argv)[1]).starts_with(OPTION))
        return 0;
    std::string const folder = (*argv)[1] + OPTION.size();
    size_t number = 0;
    for (auto const& seed : Vyr::Fuzz::MakeSeeds())
        Vyr::Test::WriteFile(folder + "/seed-" + std::to_string(++number), seed);
    // Returning would let libFuzzer start fuzzing.
    std::exit(EXIT_SUCCESS);
}

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, size_t size)
{
    Vyr::Fuzz::RunIsolated({data, size});
    return 0;
}
