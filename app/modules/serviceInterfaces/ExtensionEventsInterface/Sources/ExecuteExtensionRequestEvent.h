#pragma once
// `ExecuteExtensionRequestEvent`: the app event by which a request of the
// editor extension reaches the host app's handlers, with the callback that
// answers it. The host app builds and handles it; nothing here does.
#include "AppEventServiceInterface.h"
#include "Coding.h"
#include "Errors.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace tolvane {

// Any value that writes itself to JSON, held immutable and shared, so it may
// pass between threads.
class AnyEncodable {
public:
    template <Encodable T>
        requires(!std::same_as<std::remove_cvref_t<T>, AnyEncodable>)
    explicit AnyEncodable(T value)
        : value_(std::make_shared<const T>(std::move(value))),
          encode_([](const void* held, Encoder& encoder) { encoder.encode(*static_cast<const T*>(held)); }) {}

    void encode(Encoder& encoder) const { encode_(value_.get(), encoder); }

private:
    std::shared_ptr<const void> value_;
    void (*encode_)(const void* held, Encoder& encoder);
};

class ExecuteExtensionRequestEvent final : public AppEvent {
public:
    // Delivers the answer, a value or an error. Callable from any thread.
    using Completion = std::function<void(Result<AnyEncodable> outcome)>;

    ExecuteExtensionRequestEvent(std::string command, std::string id, std::vector<std::uint8_t> data,
                                 Completion completion);

    // The name of the extension request.
    const std::string command;
    // The request's identifier.
    const std::string id;
    // The request's data.
    const std::vector<std::uint8_t> data;
    const Completion completion;
};

}  // namespace tolvane
