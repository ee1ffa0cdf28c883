#include "fuzz/common/Harness.h"

#include "support/Files.h"

#include <cstdio>

/// Runs the files that are named, or else the seeds. The sanitizers give the verdict.
int main(int argc, char** argv)
{
    using namespace Vyr::Fuzz;
    Seeds inputs = argc > 1 ? Seeds() : MakeSeeds();
    for (int i = 1; i < argc; ++i)
        inputs.push_back(ReadFile(argv[i]));
    for (Bytes const& input : inputs)
        RunIsolated(input);
    std::printf("%zu inputs\n", inputs.size());
    return inputs.empty();
}
