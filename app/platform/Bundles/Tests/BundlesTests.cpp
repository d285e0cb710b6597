/*
 * Checks Bundle and readInfoPlist against fixture property lists in KIV_TEST_FIXTURES and against
 * bundle folders laid out in temporary folders. The tests cover typed Info.plist values, binary
 * lists written with libplist, finding a bundle from its executable, and Info.plist files that
 * must leave a bundle without identifier rather than abort or hang. They also cover the main
 * bundle, including ScopedMainBundle swapping it while another thread reads it. Reads that might
 * block run on a detached thread with a time bound, so a hang fails the test instead of stalling
 * the suite.
 */
#include "Bundles.h"
#include "HostilePropertyLists.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tolvane {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = KIV_TEST_FIXTURES;

TEST(Bundles, InfoValuesKeepTheirKinds) {
    Bundle bundle = Bundle::withInfoPlist(fixtures / "Info.plist");
    EXPECT_EQ(bundle.bundleIdentifier(), "dev.example.Sample");
    EXPECT_EQ(bundle.string("Name"), "Gr\u00FCn & <blau>");
    EXPECT_EQ(bundle.object("Enabled"), PropertyListValue(true));
    EXPECT_EQ(bundle.object("Disabled"), PropertyListValue(false));
    // ASSERT rather than EXPECT, because the next line dereferences the same lookup.
    ASSERT_EQ(bundle.object("Count"), PropertyListValue(-42));
    EXPECT_EQ(bundle.object("Count")->number(), -42.0);
    ASSERT_EQ(bundle.object("Ratio"), PropertyListValue(0.5));
    // A real 0.5 has no integer form, while the integer -42 above still gives a number.
    EXPECT_EQ(bundle.object("Ratio")->integer(), std::nullopt);
    EXPECT_EQ(bundle.object("List"), PropertyListValue(PropertyListValue::Array{"a"}));
    EXPECT_EQ(bundle.object("Nested"), PropertyListValue(PropertyListValue::Dictionary{{"k", "v"}}));
    EXPECT_EQ(bundle.object("Absent"), std::nullopt);
    // A value of another kind is not a string.
    EXPECT_EQ(bundle.string("Count"), std::nullopt);
    EXPECT_EQ(bundle.string("Enabled"), std::nullopt);
    EXPECT_EQ(bundle.string("Absent"), std::nullopt);
}

TEST(Bundles, IdentifierMustBeAStringAndExecutableStaysInTheBundle) {
    // withInfoPlist sets no running executable, so with a non-empty folder the path is none only
    // when CFBundleExecutable is absent, not a string, empty, ".", ".." or holds a "/".
    Bundle bundle = Bundle::withInfoPlist(fixtures / "NoIdentifier.plist", "/tmp/X.app");
    EXPECT_EQ(bundle.bundleIdentifier(), std::nullopt);
    EXPECT_EQ(bundle.executablePath(), std::nullopt);
}

TEST(Bundles, UnreadableFixtureThrows) {
    EXPECT_THROW(Bundle::withInfoPlist(fixtures / "Broken.plist"), std::runtime_error);
    EXPECT_THROW(Bundle::withInfoPlist(fixtures / "Absent.plist"), std::runtime_error);
}

TEST(Bundles, BinaryPropertyListsReadLikeXml) {
    testing::TemporaryFolder folder;
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("dev.example.Binary"));
    // The two's-complement bits of -3 are stored as an unsigned integer; the expectation below
    // requires the reader to give back the signed -3.
    plist_dict_set_item(root, "Count", plist_new_uint(static_cast<uint64_t>(std::int64_t{-3})));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    ASSERT_NE(bytes, nullptr);
    std::ofstream(folder.path() / "Info.plist", std::ios::binary).write(bytes, length);
    std::free(bytes);

    auto dictionary = readInfoPlist(folder.path() / "Info.plist");
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(*dictionary, (InfoDictionary{{"CFBundleIdentifier", "dev.example.Binary"}, {"Count", -3}}));
}

// Lays out `<root>/<name>/Contents/{Info.plist,MacOS/<exe>}`.
fs::path makeBundleFolder(const fs::path& root, const std::string& name, const fs::path& plist) {
    fs::path bundle = root / name;
    fs::create_directories(bundle / "Contents" / "MacOS");
    // The script is never run; the tests only compare its path.
    std::ofstream(bundle / "Contents" / "MacOS" / "sample") << "#!/bin/sh\n";
    if (!plist.empty()) fs::copy_file(plist, bundle / "Contents" / "Info.plist");
    return bundle;
}

TEST(Bundles, FoldersOnDiskAreFoundFromTheirExecutable) {
    testing::TemporaryFolder root;
    fs::path folder = makeBundleFolder(root.path(), "Sample.app", fixtures / "Info.plist");

    auto bundle = Bundle::containingExecutable(folder / "Contents" / "MacOS" / "sample");
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->path(), folder);
    EXPECT_EQ(bundle->bundleIdentifier(), "dev.example.Sample");
    EXPECT_EQ(bundle->executablePath(), folder / "Contents" / "MacOS" / "sample");
    EXPECT_EQ(Bundle::atPath(folder)->bundleIdentifier(), "dev.example.Sample");

    // Outside the layout there is no bundle.
    fs::path plain = makeBundleFolder(root.path(), "NoExtension", fixtures / "Info.plist");
    // The folder name has no extension, so containingExecutable refuses it even though
    // Contents/MacOS is in place.
    EXPECT_FALSE(Bundle::containingExecutable(plain / "Contents" / "MacOS" / "sample"));
    EXPECT_FALSE(Bundle::containingExecutable(folder / "Contents" / "sample"));
    // The layout is right but the folder does not exist, so atPath's directory check fails.
    EXPECT_FALSE(Bundle::containingExecutable(root.path() / "Gone.app" / "Contents" / "MacOS" / "sample"));
    EXPECT_FALSE(Bundle::atPath(root.path() / "Gone.app"));

    // A bundle without a readable Info.plist has no identifier.
    for (const auto& [name, plist] : {std::pair{"Bare.app", fs::path()}, {"Broken.app", fixtures / "Broken.plist"}}) {
        // Without an Info.plist and with a broken one alike, readInfoPlist gives none and atPath
        // falls back to an empty dictionary.
        auto bare = Bundle::atPath(makeBundleFolder(root.path(), name, plist));
        ASSERT_TRUE(bare) << name;
        EXPECT_EQ(bare->bundleIdentifier(), std::nullopt) << name;
        EXPECT_TRUE(bare->infoDictionary().empty()) << name;
    }
}

// Reads the bundle on a thread of its own, so that a read that blocks fails
// the test after a generous bound instead of hanging it.
std::optional<std::optional<Bundle>> bundleAtPathWithin(const fs::path& folder, std::chrono::seconds bound) {
    auto read = std::make_shared<std::promise<std::optional<Bundle>>>();
    auto future = read->get_future();
    // The thread holds its own shared copy of the promise and a copy of the folder, so it can
    // finish safely after this function has returned on a timeout.
    std::thread([read, folder] { read->set_value(Bundle::atPath(folder)); }).detach();
    if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
    // The outer optional is empty only on a timeout; the inner one is atPath's own result.
    return future.get();
}

TEST(Bundles, InfoPlistsThatOnceStoppedTheReaderLeaveABundleWithoutIdentifier) {
    testing::TemporaryFolder root;
    auto withBytes = [](std::string bytes) {
        return [bytes = std::move(bytes)](const fs::path& path) { testing::writeFile(path, bytes); };
    };
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> makeInfoPlist;
    } cases[] = {
        {"KeyHoldingNUL.app", withBytes(testing::binaryKeyHoldingNUL())},  // aborted in libplist
        {"Deep.app", withBytes(testing::nestedXMLArrays(50'000))},          // overflowed the stack
        {"Huge.app", withBytes("<plist><dict><key>CFBundleIdentifier</key><string>dev.example.huge</string>" +
                               std::string(5 << 20, ' ') + "</dict></plist>")},  // beyond the 4 MiB cap
        {"Fifo.app", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},  // hung
        {"Folder.app", [](const fs::path& path) { fs::create_directory(path); }},
    };
    for (const auto& c : cases) {
        // No plist is copied, so each case can make Contents/Info.plist in its own way.
        fs::path folder = makeBundleFolder(root.path(), c.name, {});
        c.makeInfoPlist(folder / "Contents" / "Info.plist");
        auto bundle = bundleAtPathWithin(folder, std::chrono::seconds(20));
        // Fails when the read was still running after 20 seconds.
        ASSERT_TRUE(bundle) << c.name << ": the read did not return";
        ASSERT_TRUE(*bundle) << c.name;
        EXPECT_EQ((*bundle)->bundleIdentifier(), std::nullopt) << c.name;
    }
}

TEST(Bundles, TestExecutableHasAMainBundleWithoutIdentifier) {
    Bundle main = Bundle::main();
    EXPECT_EQ(main.bundleIdentifier(), std::nullopt);
    ASSERT_TRUE(main.executablePath());
    // The test executable sits outside any bundle layout, so the main bundle's folder is the
    // executable's own folder.
    EXPECT_EQ(main.path(), main.executablePath()->parent_path());
    {
        ScopedMainBundle scoped(Bundle::withInfoPlist(fixtures / "Info.plist"));
        EXPECT_EQ(Bundle::main().bundleIdentifier(), "dev.example.Sample");
    }
    EXPECT_EQ(Bundle::main().bundleIdentifier(), std::nullopt);
    // The previous contents were restored, so the folder is the same as before the swap.
    EXPECT_EQ(Bundle::main().path(), main.path());
}

TEST(Bundles, MainBundleCanBeReadWhileATestSwapsIt) {
    Bundle sample = Bundle::withInfoPlist(fixtures / "Info.plist");
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::jthread reader([&] {
        while (!done) {
            auto identifier = Bundle::main().bundleIdentifier();
            if (identifier && *identifier != "dev.example.Sample") ++unexpected;
        }
    });
    // Each pass constructs and destroys a ScopedMainBundle, so main switches to the sample and
    // back 200 times. The reader must only ever see the sample's identifier or none.
    for (int i = 0; i < 200; ++i) ScopedMainBundle scoped(sample);
    done = true;
    reader.join();
    EXPECT_EQ(unexpected, 0);
    // After the last swap the original main bundle, with no identifier, is back in place.
    EXPECT_EQ(Bundle::main().bundleIdentifier(), std::nullopt);
}

}  // namespace
}  // namespace tolvane
