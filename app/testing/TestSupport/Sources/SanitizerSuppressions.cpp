// Suppressions of sanitizer reports that concern code we do not build.

// ThreadSanitizer cannot see libstdc++'s own reference count of a shared
// exception (it lives in the uninstrumented library). When the last holder of
// an error (an AnyError kept by a future or a task) lets go on another thread
// than the one that caught and read it, the destruction looks unordered with
// that read although the count orders it. Only that release is exempted.
#if defined(__SANITIZE_THREAD__)
//
// JavaScriptCore is not instrumented and orders its threads with its own
// atomics, which ThreadSanitizer cannot see: what it does inside is not ours to
// check (our own data around its calls still is). It wakes its helper threads
// through GLib, whose use of the same file descriptor looks unordered too, and
// its signal handler (it suspends threads to collect garbage) keeps no errno.
extern "C" const char* __tsan_default_suppressions() {
    return "race:std::__exception_ptr::exception_ptr::_M_release\n"
           "called_from_lib:libjavascriptcoregtk-4.1.so\n"
           "race:libjavascriptcoregtk-4.1.so\n"
           "signal:libjavascriptcoregtk-4.1.so\n"
           "race:libglib-2.0.so\n";
}
#endif

// JavaScriptCore (uninstrumented) keeps a little memory of each of its virtual
// machines for the life of the process.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }
#endif
