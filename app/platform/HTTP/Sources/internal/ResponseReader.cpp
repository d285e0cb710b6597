#include "ResponseReader.h"

#include "Transfer.h"

#include <fmt/format.h>

namespace tolvane::http_internal {

namespace {

ResponseReader& readerOf(http_parser* parser) { return *static_cast<ResponseReader*>(parser->data); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

HTTPError malformed(std::string_view detail) {
    return HTTPError(HTTPError::Kind::other, fmt::format("the response is malformed: {}", detail));
}

}  // namespace

ResponseReader::ResponseReader(std::size_t maximumResponseBytes, bool discardBody, bool headRequest)
    : maximumResponseBytes_(maximumResponseBytes),
      remaining_(maximumResponseBytes),
      discardBody_(discardBody), headRequest_(headRequest) {
    http_parser_init(&parser_, HTTP_RESPONSE);
    parser_.data = this;
    settings_.on_message_begin = &onMessageBegin;
    settings_.on_header_field = &onHeaderField;
    settings_.on_header_value = &onHeaderValue;
    settings_.on_headers_complete = &onHeadersComplete;
    settings_.on_body = &onBody;
    settings_.on_message_complete = &onMessageComplete;
    settings_.on_status = [](http_parser* parser, const char*, std::size_t length) {
        return readerOf(parser).admit(length) ? 0 : 1;
    };
}

bool ResponseReader::admit(std::size_t bytes) {
    if (bytes > remaining_) {
        overflowed_ = true;
        return false;
    }
    remaining_ -= bytes;
    return true;
}

int ResponseReader::onMessageBegin(http_parser* parser) {
    // A new response begins, after an interim one.
    ResponseReader& reader = readerOf(parser);
    reader.response_ = {};
    reader.lastWasValue_ = false;
    return 0;
}

int ResponseReader::onHeaderField(http_parser* parser, const char* at, std::size_t length) {
    ResponseReader& reader = readerOf(parser);
    if (!reader.admit(length)) return 1;
    auto& headers = reader.response_.headers;
    // A name may come in pieces when the bytes arrive in pieces.
    if (headers.empty() || reader.lastWasValue_) headers.emplace_back();
    headers.back().first.append(at, length);
    reader.lastWasValue_ = false;
    return 0;
}

int ResponseReader::onHeaderValue(http_parser* parser, const char* at, std::size_t length) {
    ResponseReader& reader = readerOf(parser);
    if (!reader.admit(length)) return 1;
    reader.response_.headers.back().second.append(at, length);
    reader.lastWasValue_ = true;
    return 0;
}

int ResponseReader::onHeadersComplete(http_parser* parser) {
    ResponseReader& reader = readerOf(parser);
    reader.response_.status = parser->status_code;
    for (auto& field : reader.response_.headers) field.second = std::string(trimmed(field.second));
    // 1: the response to a HEAD has no body, whatever its Content-Length says.
    return reader.headRequest_ ? 1 : 0;
}

int ResponseReader::onBody(http_parser* parser, const char* at, std::size_t length) {
    ResponseReader& reader = readerOf(parser);
    if (reader.discardBody_) return 0;
    if (!reader.admit(length)) return 1;
    reader.response_.body.append(at, length);
    return 0;
}

int ResponseReader::onMessageComplete(http_parser* parser) {
    ResponseReader& reader = readerOf(parser);
    const int status = reader.response_.status;
    if (status >= 100 && status < 200 && status != 101) return 0;  // interim: the final response follows
    reader.complete_ = true;
    // Stops the parser here: whatever follows is not ours to read.
    http_parser_pause(parser, 1);
    return 0;
}

void ResponseReader::checkParser() {
    const http_errno error = HTTP_PARSER_ERRNO(&parser_);
    if (error == HPE_OK || (error == HPE_PAUSED && complete_)) return;
    if (overflowed_) throw responseTooLarge(maximumResponseBytes_);
    throw malformed(http_errno_description(error));
}

bool ResponseReader::read(std::string_view bytes) {
    if (complete_ || bytes.empty()) return complete_;
    readAnything_ = true;
    const std::size_t parsed = http_parser_execute(&parser_, &settings_, bytes.data(), bytes.size());
    checkParser();
    if (!complete_ && parsed != bytes.size()) throw malformed("it switches protocols");
    return complete_;
}

void ResponseReader::readEnd() {
    if (complete_) return;
    if (!readAnything_) throw HTTPError(HTTPError::Kind::other, "the server closed the connection without a response");
    http_parser_execute(&parser_, &settings_, nullptr, 0);
    if (!complete_)
        throw HTTPError(HTTPError::Kind::other, "the connection closed before the response was complete");
}

}  // namespace tolvane::http_internal
