#pragma once
// Stand-in for the platform's error machinery: a base class every error of the
// system derives from, and a holder of any thrown error.
//
// `Error` carries the two texts the platform error object gives for an error:
// its localized description (what users and logs see) and its debug
// description (developer detail, empty when there is none). Errors are thrown
// at API boundaries; stored outcomes hold them as `AnyError`.
#include <exception>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvane {

class Error : public std::exception {
public:
    Error() = default;
    // The cached `what` text is not copied; the copy computes its own.
    Error(const Error&) noexcept : std::exception() {}
    Error& operator=(const Error&) noexcept { return *this; }
    ~Error() override = default;

    // The human-readable text of the error.
    virtual std::string localizedDescription() const = 0;
    // Extra detail for developers; empty when there is none.
    virtual std::string debugDescription() const { return {}; }

    // Yields the localized description, so code that only knows
    // std::exception still shows the same text. Safe to call from several
    // threads on one shared error object.
    const char* what() const noexcept override;

private:
    mutable std::once_flag whatOnce_;
    mutable std::string whatCache_;
};

// Thrown to a waiter whose work was cancelled before it could settle.
class CancellationError final : public Error {
public:
    std::string localizedDescription() const override { return "The operation was cancelled."; }
};

// The platform's general error object: a domain naming who made it, a code
// within that domain, and texts keyed by name (the user-info dictionary).
// Its localized description is the text under `NSLocalizedDescriptionKey`,
// else the platform's generic "The operation couldn’t be completed.
// (<domain> error <code>.)".
class NSError final : public Error {
public:
    using UserInfo = std::map<std::string, std::string, std::less<>>;

    NSError(std::string domain, long code, UserInfo userInfo = {})
        : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

    const std::string& domain() const { return domain_; }
    long code() const { return code_; }
    const UserInfo& userInfo() const { return userInfo_; }

    std::string localizedDescription() const override;

private:
    std::string domain_;
    long code_;
    UserInfo userInfo_;
};

// The user-info key of an error's localized description.
inline constexpr std::string_view NSLocalizedDescriptionKey = "NSLocalizedDescription";

// Holds any thrown error (not only `Error`s) so it can be stored, copied and
// rethrown as the very same object. Safe to copy across threads.
class AnyError {
public:
    explicit AnyError(std::exception_ptr error);

    template <typename E>
        requires std::derived_from<std::remove_cvref_t<E>, std::exception>
    AnyError(E&& error) : error_(std::make_exception_ptr(std::forward<E>(error))) {}

    // The error being handled; call only inside a catch block.
    static AnyError current();

    [[noreturn]] void rethrow() const;

    // The error's localized description: `Error::localizedDescription`, else
    // `std::exception::what`, else a generic text.
    std::string localizedDescription() const;
    // `Error::debugDescription`, else empty.
    std::string debugDescription() const;

    // The held error as E, or null when it is not an E. The pointer lives as
    // long as any AnyError holding the same error.
    template <typename E>
    const E* as() const {
        try {
            std::rethrow_exception(error_);
        } catch (const E& error) {
            return &error;
        } catch (...) {
            return nullptr;
        }
    }

    const std::exception_ptr& pointer() const { return error_; }

    // Same object, not same text.
    friend bool operator==(const AnyError& a, const AnyError& b) { return a.error_ == b.error_; }

private:
    std::exception_ptr error_;
};

// A stored outcome of work that may fail.
template <typename T>
using Result = std::expected<T, AnyError>;

}  // namespace tolvane
