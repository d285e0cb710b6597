#pragma once
// The HTTP stand-in: request and response values, the client that performs
// one request, and the parts of a URL.
#include "HTTPRequest.h"
#include "HTTPTransfer.h"
#include "URLComponents.h"
