#pragma once
// The HTTP client: one request, one transfer, on the calling thread.
//
// Every transfer runs on a curl multi handle of its own, so the caller's stop
// token can wake it from another thread and end it at once. It never raises
// signals, offers only http and https, follows no redirect, and sends an empty
// "Expect:" so a larger body goes out without waiting for a go-ahead.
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
