#pragma once
// The two interfaces the launcher and the host app speak over XPC. Each
// method answers through a reply that the peer calls once; `xpcInterface()`
// describes a protocol to a connection (its wire selectors are the ones
// named here).
#include "XPC.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

// Served by the launcher.
class AppLauncherXPCServer : public virtual XPCObject {
public:
    // "checkVersion:reply:": whether the caller's version is the launcher's.
    virtual void checkVersion(std::string version, std::function<void(bool)> reply) = 0;
    // "terminateWithStatusCode:reply:": answers, then ends the launcher.
    virtual void terminateWithStatusCode(std::int32_t statusCode, std::function<void(bool)> reply) = 0;
    // "pingWithId:reply:": answers with the identifier it was given.
    virtual void pingWithId(std::string identifier, std::function<void(std::string)> reply) = 0;

    static const XPCInterface& xpcInterface();
};

// Served by the host app.
class HostAppXPCServer : public virtual XPCObject {
public:
    // "pingWithId:reply:": expected to answer with the identifier.
    virtual void pingWithId(std::string identifier, std::function<void(std::string)> reply) = 0;

    static const XPCInterface& xpcInterface();
};

}  // namespace tolvane
