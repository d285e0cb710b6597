#pragma once
// The errors of the XPC stand-in.
#include "Errors.h"

#include <string>

namespace tolvane {

// A connection ended (the peer closed it, broke the protocol, or it was
// invalidated here) or could not be made; every call still waiting for its
// reply fails with it, once.
class XPCConnectionError final : public Error {
public:
    XPCConnectionError(std::string serviceName, std::string reason)
        : serviceName_(std::move(serviceName)), reason_(std::move(reason)) {}

    const std::string& serviceName() const { return serviceName_; }
    const std::string& reason() const { return reason_; }
    // "The connection to service named <name> was invalidated: <reason>."
    std::string localizedDescription() const override;

private:
    std::string serviceName_;
    std::string reason_;
};

// A listener could not start, or a service cannot be addressed.
class XPCServiceError final : public Error {
public:
    enum class Code {
        // XDG_RUNTIME_DIR is unset, or the private folder under it is not a
        // folder of this user with mode 0700.
        runtimeFolderUnsafe,
        // The name cannot name a socket file.
        invalidServiceName,
        // Another process already listens for the service.
        alreadyListening,
        // The socket could not be made.
        socketFailure,
    };

    XPCServiceError(Code code, std::string message) : code_(code), message_(std::move(message)) {}

    Code code() const { return code_; }
    std::string localizedDescription() const override { return message_; }

private:
    Code code_;
    std::string message_;
};

}  // namespace tolvane
