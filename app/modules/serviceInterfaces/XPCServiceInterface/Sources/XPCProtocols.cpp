/*
 * Describes two remote protocols as `XPCInterface`s: each method's selector and the kinds of its
 * arguments and reply values. Calls on a proxy send the method with packed arguments and unpack
 * the reply into the caller's callback. Incoming calls are routed by selector to the local object,
 * whose reply callback packs the value back. Each interface is built once on first use and shared.
 */
#include "XPCProtocols.h"

namespace tolvane {

namespace {

// Both interfaces use the same `pingMethod`, so a ping has one selector on either side.
const XPCMethod checkVersionMethod{"checkVersion:reply:", {XPCValueKind::string}, {XPCValueKind::boolean}};
const XPCMethod terminateMethod{"terminateWithStatusCode:reply:", {XPCValueKind::int32}, {XPCValueKind::boolean}};
const XPCMethod pingMethod{"pingWithId:reply:", {XPCValueKind::string}, {XPCValueKind::string}};

// Values were checked against the method by the connection.
std::string takeString(std::vector<XPCValue>& values) { return std::move(std::get<std::string>(values.at(0))); }
bool takeBool(const std::vector<XPCValue>& values) { return std::get<bool>(values.at(0)); }

// Packs the server's answer as a one-value reply for the connection.
std::function<void(bool)> replyWithBool(XPCInterface::Reply reply) {
    return [reply = std::move(reply)](bool value) { reply({XPCValue(value)}); };
}
std::function<void(std::string)> replyWithString(XPCInterface::Reply reply) {
    return [reply = std::move(reply)](std::string value) { reply({XPCValue(std::move(value))}); };
}

class AppLauncherXPCServerProxy final : public AppLauncherXPCServer {
public:
    explicit AppLauncherXPCServerProxy(XPCRemoteObject remote) : remote_(std::move(remote)) {}

    void checkVersion(std::string version, std::function<void(bool)> reply) override {
        remote_.send(checkVersionMethod, {XPCValue(std::move(version))},
                     [reply = std::move(reply)](std::vector<XPCValue> values) { reply(takeBool(values)); });
    }
    void terminateWithStatusCode(std::int32_t statusCode, std::function<void(bool)> reply) override {
        // The status is sent widened to `std::int64_t`; the dispatcher reads it back as that type
        // and narrows it.
        remote_.send(terminateMethod, {XPCValue(std::int64_t{statusCode})},
                     [reply = std::move(reply)](std::vector<XPCValue> values) { reply(takeBool(values)); });
    }
    void pingWithId(std::string identifier, std::function<void(std::string)> reply) override {
        remote_.send(pingMethod, {XPCValue(std::move(identifier))},
                     [reply = std::move(reply)](std::vector<XPCValue> values) { reply(takeString(values)); });
    }

private:
    XPCRemoteObject remote_;
};

class HostAppXPCServerProxy final : public HostAppXPCServer {
public:
    explicit HostAppXPCServerProxy(XPCRemoteObject remote) : remote_(std::move(remote)) {}

    void pingWithId(std::string identifier, std::function<void(std::string)> reply) override {
        remote_.send(pingMethod, {XPCValue(std::move(identifier))},
                     [reply = std::move(reply)](std::vector<XPCValue> values) { reply(takeString(values)); });
    }

private:
    XPCRemoteObject remote_;
};

}  // namespace

const XPCInterface& AppLauncherXPCServer::xpcInterface() {
    static const XPCInterface interface(
        "AppLauncherXPCServer", {checkVersionMethod, terminateMethod, pingMethod},
        [](XPCObject& object, const XPCMethod& method, std::vector<XPCValue> arguments, XPCInterface::Reply reply) {
            // An object that is not this server type is refused with false.
            auto* server = dynamic_cast<AppLauncherXPCServer*>(&object);
            if (!server) return false;
            if (method.selector == checkVersionMethod.selector) {
                server->checkVersion(takeString(arguments), replyWithBool(std::move(reply)));
            } else if (method.selector == terminateMethod.selector) {
                server->terminateWithStatusCode(static_cast<std::int32_t>(std::get<std::int64_t>(arguments.at(0))),
                                                replyWithBool(std::move(reply)));
            } else {
                // Any selector other than the first two goes to `pingWithId`.
                server->pingWithId(takeString(arguments), replyWithString(std::move(reply)));
            }
            return true;
        },
        [](XPCRemoteObject remote) { return std::make_shared<AppLauncherXPCServerProxy>(std::move(remote)); });
    return interface;
}

const XPCInterface& HostAppXPCServer::xpcInterface() {
    static const XPCInterface interface(
        "HostAppXPCServer", {pingMethod},
        [](XPCObject& object, const XPCMethod&, std::vector<XPCValue> arguments, XPCInterface::Reply reply) {
            auto* server = dynamic_cast<HostAppXPCServer*>(&object);
            if (!server) return false;
            // With only the ping method listed, the handler does not look at which method came.
            server->pingWithId(takeString(arguments), replyWithString(std::move(reply)));
            return true;
        },
        [](XPCRemoteObject remote) { return std::make_shared<HostAppXPCServerProxy>(std::move(remote)); });
    return interface;
}

}  // namespace tolvane
