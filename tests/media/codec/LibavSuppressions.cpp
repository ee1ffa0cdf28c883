/// ThreadSanitizer sees what libav's worker threads allocate and copy, but not the atomic operations with which that
/// uninstrumented code hands it over. None of our code ever runs beneath these libraries' frames.
extern "C" __attribute__((visibility("default"))) char const* __tsan_default_suppressions()
{
    return "race:libavcodec.so\n"
           "race:libavutil.so\n"
           "race:libx264.so\n";
}
