/*
 * Checks call values against their declared kinds and keeps an interface's name, methods,
 * dispatcher and proxy maker in one block that is shared and never changed. Copies of an
 * `XPCInterface` share that block through a `shared_ptr` to const. `method` finds a method by its
 * selector, while `dispatch` and `makeProxy` only forward to the stored callables.
 */
#include "XPCInterface.h"

#include "XPCConnection.h"

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

// An int32 kind accepts only the int64 alternative within 32-bit range: -5 passes, while
// 2147483648 fails because it is one above the maximum.
bool valueMatches(XPCValueKind kind, const XPCValue& value) {
    switch (kind) {
    case XPCValueKind::boolean: return std::holds_alternative<bool>(value);
    case XPCValueKind::string: return std::holds_alternative<std::string>(value);
    case XPCValueKind::int32: {
        const auto* number = std::get_if<std::int64_t>(&value);
        return number && *number >= std::numeric_limits<std::int32_t>::min() &&
               *number <= std::numeric_limits<std::int32_t>::max();
    }
    }
    // Reached only for a kind value outside the three enumerators, which then matches nothing.
    return false;
}

}  // namespace

bool valuesMatch(std::span<const XPCValueKind> kinds, std::span<const XPCValue> values) {
    // A count mismatch fails before any element is looked at, so an empty kinds list matches only
    // an empty value list.
    if (kinds.size() != values.size()) return false;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (!valueMatches(kinds[i], values[i])) return false;
    }
    return true;
}

// Built once in the constructor and held as const, so every copy of the interface reads the same
// name, methods and callables.
struct XPCInterface::Contents {
    std::string name;
    std::vector<XPCMethod> methods;
    Dispatcher dispatcher;
    ProxyMaker makeProxy;
};

XPCInterface::XPCInterface(std::string name, std::vector<XPCMethod> methods, Dispatcher dispatcher,
                           ProxyMaker makeProxy)
    : contents_(std::make_shared<const Contents>(
          Contents{std::move(name), std::move(methods), std::move(dispatcher), std::move(makeProxy)})) {}

const std::string& XPCInterface::name() const { return contents_->name; }

const std::vector<XPCMethod>& XPCInterface::methods() const { return contents_->methods; }

const XPCMethod* XPCInterface::method(std::string_view selector) const {
    // A linear search on the selector projection; if two methods share a selector, the first one
    // is returned.
    auto found = std::ranges::find(contents_->methods, selector, &XPCMethod::selector);
    // Points into the shared methods vector, so it stays valid while any copy of this interface
    // lives.
    return found == contents_->methods.end() ? nullptr : &*found;
}

bool XPCInterface::dispatch(XPCObject& object, const XPCMethod& method, std::vector<XPCValue> arguments,
                            Reply reply) const {
    // No argument check happens here, so the values must already match the method's kinds before
    // this call.
    return contents_->dispatcher(object, method, std::move(arguments), std::move(reply));
}

std::shared_ptr<XPCObject> XPCInterface::makeProxy(XPCRemoteObject remote) const {
    return contents_->makeProxy(std::move(remote));
}

}  // namespace tolvane
