#pragma once
// Stand-in for the UI framework's two-way value binding: a getter and a setter
// of one value that lives elsewhere. A small value type; copies share the
// functions (and whatever they hold).
//
// Which threads may use a binding is the business of whoever made it.
#include <functional>
#include <utility>

namespace tolvane {

template <typename T>
class Binding {
public:
    Binding(std::function<T()> get, std::function<void(T)> set) : get_(std::move(get)), set_(std::move(set)) {}

    T get() const { return get_(); }
    void set(T value) const { set_(std::move(value)); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

}  // namespace tolvane
