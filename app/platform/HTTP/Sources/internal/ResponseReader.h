#pragma once
// Reads one HTTP/1.1 response from the bytes of a connection, as they come,
// with http-parser: the status and header fields of the final response (an
// interim "100 Continue" is passed over), and a body framed by
// Content-Length, chunked, or ended by the close. Everything read counts
// against the request's cap (the body only when it is kept); http-parser caps
// a header block at 80 KiB besides. One reader per response, one thread.
#include "HTTPRequest.h"

#include <http_parser.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane::http_internal {

class ResponseReader {
public:
    // `headRequest`: the response carries no body whatever its fields say.
    ResponseReader(std::size_t maximumResponseBytes, bool discardBody, bool headRequest);
    ResponseReader(const ResponseReader&) = delete;
    ResponseReader& operator=(const ResponseReader&) = delete;

    // Reads the next bytes; true once the final response is whole (bytes
    // after it are ignored). Throws `HTTPError` (kind other) for a malformed
    // response or one over the cap.
    bool read(std::string_view bytes);
    // The connection was closed: ends a body that runs to the close. Throws
    // `HTTPError` (kind other) when the response is not whole.
    void readEnd();

    bool complete() const { return complete_; }
    // The response, once complete.
    HTTPResponse take() { return std::move(response_); }

private:
    static int onMessageBegin(http_parser* parser);
    static int onHeaderField(http_parser* parser, const char* at, std::size_t length);
    static int onHeaderValue(http_parser* parser, const char* at, std::size_t length);
    static int onHeadersComplete(http_parser* parser);
    static int onBody(http_parser* parser, const char* at, std::size_t length);
    static int onMessageComplete(http_parser* parser);

    bool admit(std::size_t bytes);
    void checkParser();

    http_parser parser_{};
    http_parser_settings settings_{};
    std::size_t maximumResponseBytes_;
    std::size_t remaining_;
    bool discardBody_;
    bool headRequest_;
    bool overflowed_ = false;
    bool lastWasValue_ = false;
    bool readAnything_ = false;
    bool complete_ = false;
    HTTPResponse response_;
};

}  // namespace tolvane::http_internal
