#pragma once
// A small observable object with two observed fields, for the tests of the
// observation facility and of what is built on it.
#include "Observation.h"

#include <atomic>

namespace tolvane::testing {

class ObservedModel {
public:
    int count() const {
        registrar_.access("count");
        return count_.load();
    }
    void setCount(int value) {
        registrar_.withMutation("count", [&] { count_ = value; });
    }
    int size() const {
        registrar_.access("size");
        return size_.load();
    }
    void setSize(int value) {
        registrar_.withMutation("size", [&] { size_ = value; });
    }

private:
    ObservationRegistrar registrar_;
    std::atomic<int> count_ = 0;
    std::atomic<int> size_ = 0;
};

}  // namespace tolvane::testing
