#pragma once
// What crosses an XPC connection: the values of calls and replies, the methods
// of an interface, and the interface itself, which tells the connection how to
// call an exported object and how to make a proxy of the remote one.
//
// An interface is described once per protocol (the service interfaces build
// theirs) and is a cheap, immutable value, safe to share between threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

// One argument or reply value: a Boolean, an integer or a UTF-8 text.
using XPCValue = std::variant<bool, std::int64_t, std::string>;

// The declared kind of a value. Integers are signed 32-bit.
enum class XPCValueKind { boolean, int32, string };

// True when every value is of its declared kind (and there are as many).
bool valuesMatch(std::span<const XPCValueKind> kinds, std::span<const XPCValue> values);

// One method of an interface. Every method answers through one reply.
struct XPCMethod {
    std::string selector;
    std::vector<XPCValueKind> arguments;
    std::vector<XPCValueKind> reply;
};

// The base of every object a connection exports and of every proxy it makes:
// protocols derive from it virtually, so a proxy's conformance is a
// `dynamic_pointer_cast` away.
class XPCObject {
public:
    virtual ~XPCObject() = default;
};

class XPCRemoteObject;

class XPCInterface {
public:
    // Answers one call; called at most once.
    using Reply = std::function<void(std::vector<XPCValue> values)>;
    // Calls `method` on `object` with arguments already checked against the
    // method. False when `object` does not implement this interface.
    using Dispatcher =
        std::function<bool(XPCObject& object, const XPCMethod& method, std::vector<XPCValue> arguments, Reply reply)>;
    // Makes the proxy that sends this interface's calls through `remote`.
    using ProxyMaker = std::function<std::shared_ptr<XPCObject>(XPCRemoteObject remote)>;

    XPCInterface(std::string name, std::vector<XPCMethod> methods, Dispatcher dispatcher, ProxyMaker makeProxy);

    const std::string& name() const;
    const std::vector<XPCMethod>& methods() const;
    // The method of that selector, or null.
    const XPCMethod* method(std::string_view selector) const;

    bool dispatch(XPCObject& object, const XPCMethod& method, std::vector<XPCValue> arguments, Reply reply) const;
    std::shared_ptr<XPCObject> makeProxy(XPCRemoteObject remote) const;

private:
    struct Contents;
    std::shared_ptr<const Contents> contents_;
};

}  // namespace tolvane
