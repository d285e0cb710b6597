#pragma once
// `AXError`: a failed accessibility call as a thrown error. It carries the
// call's status; a read that succeeded with a value of another type than the
// one asked for throws the status `success`.
#include "Accessibility.h"
#include "Errors.h"

#include <cstdint>
#include <string>

namespace tolvane {

class AXError final : public Error {
public:
    explicit AXError(AXStatus status) : status_(status) {}

    AXStatus status() const { return status_; }
    std::int32_t code() const { return static_cast<std::int32_t>(status_); }

    // "AX Error <name>" for the known statuses ("AX Error noValue"), else the
    // platform's own text.
    std::string description() const;
    std::string localizedDescription() const override { return description(); }

private:
    AXStatus status_;
};

}  // namespace tolvane
