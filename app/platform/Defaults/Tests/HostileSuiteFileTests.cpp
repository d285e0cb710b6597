/*
 * Writes two suite files built by test helpers, a binary list with a NUL inside a key and 50,000
 * nested XML arrays, then checks that a fresh store reads each as empty, accepts a write over it,
 * and that a second store reads the written value.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Defaults.h"
#include "HostilePropertyLists.h"
#include "MainQueue.h"
#include "TestSupport.h"

namespace tolvane {
namespace {

// Suite files that once stopped every process that opened the suite.
TEST(HostileSuiteFile, IsReadWithoutStoppingTheProcessAndCanBeWrittenOver) {
    MainQueue::main().bindToCurrentThread();
    testing::TemporaryHome home;
    struct Case {
        std::string suite;
        std::string bytes;
    } cases[] = {
        {"key-holding-nul", testing::binaryKeyHoldingNUL()},
        {"deep", testing::nestedXMLArrays(50'000)},
    };
    for (const auto& c : cases) {
        testing::writeFile(UserDefaults::folder() / (c.suite + ".plist"), c.bytes);
        auto store = UserDefaults::create(c.suite);
        ASSERT_NE(store, nullptr) << c.suite;
        EXPECT_EQ(store->object("a"), std::nullopt) << c.suite;
        store->set(PropertyListValue(2), "after");
        // A new object of the same suite reads what the write stored.
        EXPECT_EQ(UserDefaults::create(c.suite)->integer("after"), 2) << c.suite;
    }
    MainQueue::main().pump();
}

}  // namespace
}  // namespace tolvane
