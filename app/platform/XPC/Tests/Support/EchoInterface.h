/*
 * Defines a two-method protocol for tests: an abstract server, the descriptors of its methods, a
 * proxy, an interface, and a sample server. The proxy turns typed calls into XPCValue vectors sent
 * through a remote object and unpacks the first reply value. The interface's dispatcher routes
 * incoming calls by selector to a server and wraps its answers back into values. `SuffixEcho`
 * answers calls directly and counts them.
 */
#pragma once
// A small protocol for the XPC stand-in's tests: echo a text, and take a
// 32-bit number.
#include "XPC.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane::testing {

class EchoServer : public virtual XPCObject {
public:
    virtual void echo(std::string text, std::function<void(std::string)> reply) = 0;
    virtual void take(std::int32_t number, std::function<void(bool)> reply) = 0;
};

// A function-local static, so every call returns the same descriptor, whose selector the
// dispatcher compares against.
inline const XPCMethod& echoMethod() {
    static const XPCMethod method{"echo:reply:", {XPCValueKind::string}, {XPCValueKind::string}};
    return method;
}

inline const XPCMethod& takeMethod() {
    static const XPCMethod method{"take:reply:", {XPCValueKind::int32}, {XPCValueKind::boolean}};
    return method;
}

class EchoProxy final : public EchoServer {
public:
    explicit EchoProxy(XPCRemoteObject remote) : remote_(std::move(remote)) {}

    void echo(std::string text, std::function<void(std::string)> reply) override {
        remote_.send(echoMethod(), {XPCValue(std::move(text))},
                     [reply = std::move(reply)](std::vector<XPCValue> values) {
                         // at(0) throws on an empty reply, and std::get throws bad_variant_access
                         // when the value is not text.
                         reply(std::get<std::string>(values.at(0)));
                     });
    }
    void take(std::int32_t number, std::function<void(bool)> reply) override {
        // The 32-bit number is widened because XPCValue holds integers only as int64.
        remote_.send(takeMethod(), {XPCValue(std::int64_t{number})},
                     [reply = std::move(reply)](std::vector<XPCValue> values) { reply(std::get<bool>(values.at(0))); });
    }

private:
    XPCRemoteObject remote_;
};

inline XPCInterface echoInterface() {
    return XPCInterface(
        "EchoServer", {echoMethod(), takeMethod()},
        [](XPCObject& object, const XPCMethod& method, std::vector<XPCValue> arguments, XPCInterface::Reply reply) {
            // An object that does not derive from EchoServer makes the dispatcher return false.
            auto* server = dynamic_cast<EchoServer*>(&object);
            if (!server) return false;
            // Any selector other than echo's is handled as take, so this relies on the method
            // being one of the two listed.
            if (method.selector == echoMethod().selector) {
                // arguments[0] is read without a check, relying on the values having been matched
                // against the method before dispatch.
                server->echo(std::get<std::string>(arguments[0]),
                             [reply](std::string text) { reply({XPCValue(std::move(text))}); });
            } else {
                // The narrowing is exact, because the int32 kind check already bounded the value.
                server->take(static_cast<std::int32_t>(std::get<std::int64_t>(arguments[0])),
                             [reply](bool taken) { reply({XPCValue(taken)}); });
            }
            return true;
        },
        [](XPCRemoteObject remote) { return std::make_shared<EchoProxy>(std::move(remote)); });
}

// Answers `echo` with the text and a suffix, and counts the calls.
class SuffixEcho final : public EchoServer {
public:
    explicit SuffixEcho(std::string suffix = "") : suffix_(std::move(suffix)) {}

    void echo(std::string text, std::function<void(std::string)> reply) override {
        // The counter is atomic so a test thread can read it while calls arrive on another thread.
        ++calls;
        reply(text + suffix_);
    }
    void take(std::int32_t number, std::function<void(bool)> reply) override {
        ++calls;
        // Replies true for zero and positive numbers; for example, -1 gives false.
        reply(number >= 0);
    }

    std::atomic<int> calls{0};

private:
    std::string suffix_;
};

}  // namespace tolvane::testing
