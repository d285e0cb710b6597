#pragma once
// The HTTP client: one request, one transfer, on the calling thread.
//
// A plain http:// request to a literal loopback address (127.0.0.0/8 or
// [::1]) with no proxy goes over a small client of our own; every other one
// through libcurl, opened on first use. Either way the caller's stop token
// ends a transfer at once from another thread. It never raises signals,
// offers only http and https, follows no redirect, and sends no "Expect", so
// a larger body goes out without waiting for a go-ahead.
//
// Blocks the calling thread until the response is read or the request fails.
// Safe to call from any number of threads at once.
#include "HTTPRequest.h"

#include <stop_token>

namespace tolvane {

// Sends the request and returns the response, whatever its status. Throws
// `HTTPError` when no whole response arrived: cannot connect, timed out,
// cancelled through `stop`, or another failure.
HTTPResponse performHTTPRequest(const HTTPRequest& request, std::stop_token stop = {});

}  // namespace tolvane
