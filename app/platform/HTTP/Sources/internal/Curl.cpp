#include "Curl.h"

#include <curl/curl.h>

#include <mutex>

namespace tolvane::http_internal {

void initializeCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace tolvane::http_internal
