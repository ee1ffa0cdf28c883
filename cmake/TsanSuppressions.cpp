// Compiled into every test and example under ThreadSanitizer.
//
// These libraries are not instrumented: the sanitizer sees what their threads allocate, copy and lock, but not the
// atomic operations that order it. None of our code runs beneath the frames of the codec libraries, and only libsrt's
// own calls are ignored, so a race between two accesses of ours is still reported.
extern "C" __attribute__((visibility("default"))) char const* __tsan_default_suppressions()
{
    return "race:libavcodec.so\n"
           "race:libavutil.so\n"
           "race:libx264.so\n"
           "called_from_lib:libsrt.so\n"
           "called_from_lib:libsrt-gnutls.so\n";
}
