// libsrt is not instrumented: ThreadSanitizer sees its threads lock and free, but not the atomics that order them.
extern "C" __attribute__((visibility("default"))) char const* __tsan_default_suppressions()
{
    return "called_from_lib:libsrt.so\n";
}
