#pragma once
// `CopyOnWrite<T>`: a value of T that its copies share until one of them is
// changed. The settings record is copied several times per change (the value
// in memory, the one being saved, the one published), and most of it is never
// edited; sharing its large maps makes those copies cost a reference count.
//
// The shared T is immutable: `modify` changes a copy of it and then holds that
// copy, so no other holder ever sees the change. Copies may be made, read and
// destroyed on different threads at once (the count is atomic); one object
// written while it is read elsewhere is a data race, as for T itself.
// Equality compares the values (sharing one means equal).
#include <memory>
#include <utility>

namespace tolvane {

template <typename T>
class CopyOnWrite {
public:
    // A default T; nothing is allocated until it is changed.
    CopyOnWrite() = default;
    CopyOnWrite(T value) : value_(std::make_shared<const T>(std::move(value))) {}

    const T& get() const { return value_ ? *value_ : emptyValue(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    // Changes a copy, then holds it; left as it was when `change` throws.
    template <typename Change>
    void modify(Change&& change) {
        auto next = std::make_shared<T>(get());
        std::forward<Change>(change)(*next);
        value_ = std::move(next);
    }

    friend bool operator==(const CopyOnWrite& a, const CopyOnWrite& b) {
        return a.value_ == b.value_ || a.get() == b.get();
    }

private:
    static const T& emptyValue() {
        static const T empty{};
        return empty;
    }

    std::shared_ptr<const T> value_;
};

}  // namespace tolvane
