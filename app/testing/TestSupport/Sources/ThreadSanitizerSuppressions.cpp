// ThreadSanitizer cannot see libstdc++'s own reference count of a shared
// exception (it lives in the uninstrumented library). When the last holder of
// an error (an AnyError kept by a future or a task) lets go on another thread
// than the one that caught and read it, the destruction looks unordered with
// that read although the count orders it. Only that release is exempted.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:std::__exception_ptr::exception_ptr::_M_release\n";
}
#endif
