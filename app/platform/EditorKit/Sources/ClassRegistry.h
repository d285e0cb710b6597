#pragma once
// The runtime's classes by name: how the editor creates an extension's
// principal object and its commands from the names in the extension's
// Info.plist and command definitions ("_kiv.KivCommand").
//
// A program registers its classes explicitly at start, before the editor
// asks for any. Registering a name again for the same class does nothing;
// for another class it is a programming error (std::logic_error).
//
// Safe to use from any thread.
#include "XCSourceEditorCommand.h"
#include "XCSourceEditorExtension.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

namespace tolvane {

class ClassRegistry {
public:
    static ClassRegistry& shared();

    // `T::create()` makes an object of the class.
    template <std::derived_from<XCSourceEditorCommand> T>
    void registerCommandClass(std::string name) {
        add(std::move(name), typeid(T), [] { return Made{.command = T::create()}; });
    }
    template <std::derived_from<XCSourceEditorExtension> T>
    void registerExtensionClass(std::string name) {
        add(std::move(name), typeid(T), [] { return Made{.extension = T::create()}; });
    }

    // A new object of the class with that name; null when no command
    // (extension) class has that name.
    std::shared_ptr<XCSourceEditorCommand> makeCommand(std::string_view name) const;
    std::shared_ptr<XCSourceEditorExtension> makeExtension(std::string_view name) const;

    // The name a class was registered under; none for a class never registered.
    std::optional<std::string> className(const std::type_info& type) const;

    struct Made {
        std::shared_ptr<XCSourceEditorCommand> command;
        std::shared_ptr<XCSourceEditorExtension> extension;
    };

    ~ClassRegistry();
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

private:
    ClassRegistry();
    void add(std::string name, std::type_index type, std::function<Made()> make);
    std::function<Made()> maker(std::string_view name) const;

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tolvane
