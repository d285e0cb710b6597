#include "Curl.h"

#include "SharedLibrary.h"

namespace tolvane::http_internal {

const CurlLibrary& curlLibrary() {
    // A function-local static is initialised once, and concurrent first callers wait for it, so
    // curl_global_init runs a single time.
    static const CurlLibrary library = [] {
        CurlLibrary loaded;
        SharedLibrary shared("libcurl.so.4");
        shared.bind(loaded.globalInit, "curl_global_init");
        shared.bind(loaded.easyInit, "curl_easy_init");
        shared.bind(loaded.easyCleanup, "curl_easy_cleanup");
        shared.bind(loaded.easySetopt, "curl_easy_setopt");
        shared.bind(loaded.easyGetinfo, "curl_easy_getinfo");
        shared.bind(loaded.easyStrerror, "curl_easy_strerror");
        shared.bind(loaded.multiInit, "curl_multi_init");
        shared.bind(loaded.multiCleanup, "curl_multi_cleanup");
        shared.bind(loaded.multiAddHandle, "curl_multi_add_handle");
        shared.bind(loaded.multiRemoveHandle, "curl_multi_remove_handle");
        shared.bind(loaded.multiPerform, "curl_multi_perform");
        shared.bind(loaded.multiInfoRead, "curl_multi_info_read");
        shared.bind(loaded.multiPoll, "curl_multi_poll");
        shared.bind(loaded.multiWakeup, "curl_multi_wakeup");
        shared.bind(loaded.multiStrerror, "curl_multi_strerror");
        shared.bind(loaded.slistAppend, "curl_slist_append");
        shared.bind(loaded.slistFreeAll, "curl_slist_free_all");
        shared.bind(loaded.url, "curl_url");
        shared.bind(loaded.urlCleanup, "curl_url_cleanup");
        shared.bind(loaded.urlSet, "curl_url_set");
        shared.bind(loaded.urlGet, "curl_url_get");
        shared.bind(loaded.free, "curl_free");
        loaded.failure = shared.failure();
        if (loaded.failure.empty()) {
            // Global init runs only when no load or bind failure was reported; its error code is
            // turned into text by curl_easy_strerror.
            if (CURLcode code = loaded.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
                loaded.failure = loaded.easyStrerror(code);
        }
        // Every failure gets the same prefix: "X" becomes "libcurl cannot be used: X", which
        // curlTransfer throws as the error's detail.
        if (!loaded.failure.empty()) loaded.failure = "libcurl cannot be used: " + loaded.failure;
        return loaded;
    }();
    return library;
}

}  // namespace tolvane::http_internal
