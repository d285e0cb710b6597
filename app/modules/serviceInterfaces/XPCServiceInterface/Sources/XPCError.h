#pragma once
// The errors of talking to a peer over XPC.
#include "Errors.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tolvane {

class XPCError final : public Error {
public:
    enum class Code { notConnected, invalidProxy, versionMismatch };

    static XPCError notConnected() { return XPCError(Code::notConnected); }
    static XPCError invalidProxy() { return XPCError(Code::invalidProxy); }
    static XPCError versionMismatch() { return XPCError(Code::versionMismatch); }

    Code code() const { return code_; }
    // "Not connected to XPC service", "Invalid XPC proxy",
    // "XPC service version mismatch".
    std::string localizedDescription() const override;

    friend bool operator==(const XPCError& a, const XPCError& b) { return a.code_ == b.code_; }

private:
    explicit XPCError(Code code) : code_(code) {}
    Code code_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::XPCError> {
    std::size_t operator()(const tolvane::XPCError& error) const noexcept {
        return std::hash<int>()(static_cast<int>(error.code()));
    }
};
