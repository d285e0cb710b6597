/*
 * Implements the error texts. `what` computes the localized description once per object and caches
 * it. `NSError` takes its text from its user info, else from its domain and code. `AnyError`
 * rethrows its stored exception to find the held object's dynamic type.
 */
#include "Errors.h"

#include <cassert>

namespace tolvane {

const char* Error::what() const noexcept {
    try {
        // If `localizedDescription` throws, `call_once` leaves its flag unset and the catch
        // returns a fixed text, which keeps `what` noexcept.
        std::call_once(whatOnce_, [this] { whatCache_ = localizedDescription(); });
        return whatCache_.c_str();
    } catch (...) {
        return "tolvane::Error";
    }
}

std::string NSError::localizedDescription() const {
    if (auto found = userInfo_.find(NSLocalizedDescriptionKey); found != userInfo_.end()) return found->second;
    // For domain "Somewhere" and code 7, this gives "… (Somewhere error 7.)".
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

AnyError::AnyError(std::exception_ptr error) : error_(std::move(error)) {
    assert(error_ && "AnyError needs an error");
}

AnyError AnyError::current() { return AnyError(std::current_exception()); }

void AnyError::rethrow() const { std::rethrow_exception(error_); }

std::string AnyError::localizedDescription() const {
    try {
        // The `Error` clause must come before `std::exception`, because an `Error` would also
        // match the `std::exception` clause.
        std::rethrow_exception(error_);
    } catch (const Error& error) {
        return error.localizedDescription();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

std::string AnyError::debugDescription() const {
    try {
        std::rethrow_exception(error_);
    } catch (const Error& error) {
        return error.debugDescription();
    } catch (...) {
        return {};
    }
}

}  // namespace tolvane
