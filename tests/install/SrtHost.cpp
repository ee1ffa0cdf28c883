// Links the SRT adapter, without knowing libsrt.

#include <vyr/adapters/srt/LibSrtModule.h>
#include <vyr/tsio/srt/VekSrtTsInput.h>

int main()
{
    Vyr::LibSrtModule module;
    Vyr::VekSrtTsInput const input(module);
    return module.CreateInput() ? 0 : 1;
}
