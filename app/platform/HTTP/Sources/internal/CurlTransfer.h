#pragma once
// The transfer through libcurl, for every request the loopback transfer does
// not take. Each runs on a curl multi handle of its own, so the caller's stop
// token can wake it from another thread and end it at once.
#include "HTTPRequest.h"

#include <stop_token>

namespace tolvane::http_internal {

// Performs a request already checked. Throws `HTTPError` as
// `performHTTPRequest` does, of kind `other` when curl cannot be loaded.
HTTPResponse curlTransfer(const HTTPRequest& request, std::stop_token stop);

// `performHTTPRequest` with every request sent through curl, loopback ones
// too: its tests run against loopback servers.
HTTPResponse performHTTPRequestThroughCurl(const HTTPRequest& request, std::stop_token stop = {});

}  // namespace tolvane::http_internal
