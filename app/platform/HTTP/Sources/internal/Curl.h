#pragma once
// libcurl, opened on first use: only requests that the loopback transfer does
// not take (https, proxies, other hosts) and `urlComponents` reach it, so a
// program that talks only to loopback never maps curl or the TLS libraries it
// pulls in. Safe to call from any thread.
#define CURL_DISABLE_TYPECHECK  // calls go through the table below, not curl's macros
#include <curl/curl.h>

#include <string>

namespace tolvane::http_internal {

// The functions of libcurl the stand-in calls.
struct CurlLibrary {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_multi_strerror) multiStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) urlCleanup = nullptr;
    decltype(&::curl_url_set) urlSet = nullptr;
    decltype(&::curl_url_get) urlGet = nullptr;
    decltype(&::curl_free) free = nullptr;
    // Why curl cannot be used; empty once it is loaded and initialised.
    std::string failure;
};

// Loaded and globally initialised once, never unloaded.
const CurlLibrary& curlLibrary();

}  // namespace tolvane::http_internal
