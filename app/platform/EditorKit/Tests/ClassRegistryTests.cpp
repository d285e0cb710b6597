// The runtime's classes by name, and the entry point's refusals to start.
#include "EditorKit.h"

#include "SystemLog.h"

#include <gmock/gmock.h>

namespace tolvane {
namespace {

// `perform` does nothing because this test only creates the command and looks up its class name.
struct RegistryCommand final : XCSourceEditorCommand {
    static std::shared_ptr<RegistryCommand> create() { return std::make_shared<RegistryCommand>(); }
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation>, XCSourceEditorCommandCompletionHandler) override {}
};

// This class is never registered successfully, so its type has no name and the attempt to register
// it under a taken name is refused.
struct OtherRegistryCommand final : XCSourceEditorCommand {
    static std::shared_ptr<OtherRegistryCommand> create() { return std::make_shared<OtherRegistryCommand>(); }
    void perform(std::shared_ptr<XCSourceEditorCommandInvocation>, XCSourceEditorCommandCompletionHandler) override {}
};

// An extension with no commands, enough for the registry to create one by name.
struct RegistryExtension final : XCSourceEditorExtension {
    static std::shared_ptr<RegistryExtension> create() { return std::make_shared<RegistryExtension>(); }
    std::vector<XCSourceEditorCommandDefinition> commandDefinitions() override { return {}; }
};

// The registry is reached through `shared()`, so these registrations go into the same registry the
// entry point uses to create classes.
TEST(ClassRegistry, MakesRegisteredClassesByNameAndNamesThem) {
    ClassRegistry& registry = ClassRegistry::shared();
    registry.registerCommandClass<RegistryCommand>("Registry.Command");
    registry.registerCommandClass<RegistryCommand>("Registry.Command");  // again: nothing happens
    registry.registerExtensionClass<RegistryExtension>("Registry.Extension");

    auto command = registry.makeCommand("Registry.Command");
    ASSERT_NE(command, nullptr);
    EXPECT_NE(dynamic_cast<RegistryCommand*>(command.get()), nullptr);
    // `className` maps the object's dynamic type back to the name it was registered under.
    EXPECT_EQ(registry.className(typeid(*command)), "Registry.Command");
    EXPECT_NE(registry.makeExtension("Registry.Extension"), nullptr);

    EXPECT_EQ(registry.makeCommand("Registry.Extension"), nullptr) << "not a command class";
    EXPECT_EQ(registry.makeCommand("Registry.Missing"), nullptr);
    EXPECT_EQ(registry.className(typeid(OtherRegistryCommand)), std::nullopt);
    // A taken name cannot be given to another class, and a registered class cannot take a second
    // name; both attempts throw `std::logic_error`.
    EXPECT_THROW(registry.registerCommandClass<OtherRegistryCommand>("Registry.Command"), std::logic_error);
    EXPECT_THROW(registry.registerCommandClass<RegistryCommand>("Registry.Alias"), std::logic_error);
}

// `ended` fails the test if it is ever called, because in each of these cases the entry point must
// return a status instead of ending the process.
TEST(XCSourceEditorExtensionMain, ReturnsWhenTheExtensionCannotStart) {
    ScopedLogCapture capture;
    const auto ended = [](int) { ADD_FAILURE() << "the process was ended"; };
    char program[] = "kiv";
    char option[] = "--editor-channel";
    // Descriptor 0 is standard input, not a socket, so it is refused the same way as a missing
    // option: both calls return 64 and log the same message.
    char notASocket[] = "0";
    char* withoutChannel[] = {program};
    char* withStandardInput[] = {program, option, notASocket};
    EXPECT_EQ(XCSourceEditorExtensionMain(1, withoutChannel, ended), 64);
    EXPECT_EQ(XCSourceEditorExtensionMain(3, withStandardInput, ended), 64);

    // A test program sits in no bundle, so there is no principal class.
    auto [editor, extension] = FrameChannel::makePair();
    std::string descriptor = std::to_string(extension.descriptor());
    char* withChannel[] = {program, option, descriptor.data()};
    // With a valid channel, the missing principal class is the refusal, and that call returns 1.
    EXPECT_EQ(XCSourceEditorExtensionMain(3, withChannel, ended), 1);
    // The log holds one line per refused start, in the order of the three calls.
    EXPECT_THAT(capture.sink().texts("EditorKit"),
                ::testing::ElementsAre("Started without the editor's channel (--editor-channel <descriptor>)",
                                       "Started without the editor's channel (--editor-channel <descriptor>)",
                                       "No principal class to create (NSExtensionPrincipalClass: none)"));
}

}  // namespace
}  // namespace tolvane
