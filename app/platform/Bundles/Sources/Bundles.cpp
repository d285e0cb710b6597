#include "Bundles.h"

#include "FileSystem.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace tolvane {

namespace fs = std::filesystem;

// ---- reading Info.plist -------------------------------------------------------------

namespace {

// Info.plist files are a few kilobytes; the largest seen are well below this.
constexpr std::size_t maximumInfoPlistSize = std::size_t{4} << 20;

}  // namespace

std::optional<InfoDictionary> readInfoPlist(const fs::path& plistFile) {
    std::string bytes;
    try {
        bytes = readRegularFile(plistFile, maximumInfoPlistSize);
    } catch (const std::exception&) {
        // Missing, unreadable, no regular file or too large: no Info.plist.
        return std::nullopt;
    }
    return dictionaryFromPropertyList(bytes);
}

// ---- Bundle ---------------------------------------------------------------------------

struct Bundle::Contents {
    fs::path path;
    InfoDictionary info;
    std::optional<fs::path> runningExecutable;
};

namespace {

fs::path infoPlistPath(const fs::path& bundle) { return bundle / "Contents" / "Info.plist"; }

std::shared_ptr<const Bundle::Contents> makeMainContents();

// The main bundle sits behind an atomic pointer to an immutable holder that is
// never freed (each keeps the one it replaced), so `main()` copies from a live
// holder without a lock while a test swaps in another. Not
// std::atomic<std::shared_ptr>: libstdc++ 12 releases its internal lock with
// relaxed order after a load, a data race ThreadSanitizer reports.
struct MainHolder {
    std::shared_ptr<const Bundle::Contents> contents;
    const MainHolder* replaced = nullptr;
};

std::atomic<const MainHolder*>& mainSlot() {
    static std::atomic<const MainHolder*> slot{new MainHolder{makeMainContents()}};
    return slot;
}

// Publishes `contents` as the main bundle and returns the one it replaced.
std::shared_ptr<const Bundle::Contents> exchangeMain(std::shared_ptr<const Bundle::Contents> contents) {
    auto& slot = mainSlot();
    auto* holder = new MainHolder{std::move(contents), slot.load(std::memory_order_relaxed)};
    while (!slot.compare_exchange_weak(holder->replaced, holder, std::memory_order_acq_rel,
                                       std::memory_order_relaxed)) {
    }
    return holder->replaced->contents;
}

}  // namespace

std::optional<Bundle> Bundle::atPath(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return std::nullopt;
    auto contents = std::make_shared<Contents>();
    contents->path = folder;
    contents->info = readInfoPlist(infoPlistPath(folder)).value_or(InfoDictionary{});
    return Bundle(std::move(contents));
}

std::optional<Bundle> Bundle::containingExecutable(const fs::path& executable) {
    fs::path macOS = executable.parent_path();
    fs::path contents = macOS.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    fs::path folder = contents.parent_path();
    if (!folder.has_extension()) return std::nullopt;
    return atPath(folder);
}

Bundle Bundle::withInfoPlist(const fs::path& plistFile, fs::path folder) {
    auto dictionary = readInfoPlist(plistFile);
    if (!dictionary) throw std::runtime_error("Not a property list with a dictionary: " + plistFile.string());
    return withInfoDictionary(std::move(*dictionary), std::move(folder));
}

Bundle Bundle::withInfoDictionary(InfoDictionary dictionary, fs::path folder) {
    auto contents = std::make_shared<Contents>();
    contents->path = std::move(folder);
    contents->info = std::move(dictionary);
    return Bundle(std::move(contents));
}

namespace {

std::shared_ptr<const Bundle::Contents> makeMainContents() {
    auto contents = std::make_shared<Bundle::Contents>();
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return contents;  // no /proc: an empty bundle at no folder
    contents->runningExecutable = executable;
    fs::path macOS = executable.parent_path();
    fs::path folder = macOS.parent_path().parent_path();
    if (macOS.filename() == "MacOS" && macOS.parent_path().filename() == "Contents" && folder.has_extension()) {
        contents->path = folder;
        contents->info = readInfoPlist(infoPlistPath(folder)).value_or(InfoDictionary{});
    } else {
        contents->path = macOS;
    }
    return contents;
}

}  // namespace

std::optional<fs::path> executableOfProcess(pid_t pid) {
    std::error_code error;
    fs::path link = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return std::nullopt;  // gone, a zombie, a kernel thread or not ours to read
    // A program replaced on disk while it runs reads "<path> (deleted)".
    std::string text = link.string();
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.resize(text.size() - deleted.size());
    return fs::path(text);
}

Bundle Bundle::main() { return Bundle(mainSlot().load(std::memory_order_acquire)->contents); }

const fs::path& Bundle::path() const { return contents_->path; }

std::optional<std::string> Bundle::bundleIdentifier() const { return string("CFBundleIdentifier"); }

std::optional<fs::path> Bundle::executablePath() const {
    if (contents_->runningExecutable) return contents_->runningExecutable;
    auto name = string("CFBundleExecutable");
    // The name must stay inside Contents/MacOS.
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos ||
        contents_->path.empty()) {
        return std::nullopt;
    }
    return contents_->path / "Contents" / "MacOS" / *name;
}

std::optional<PropertyListValue> Bundle::object(std::string_view forInfoDictionaryKey) const {
    auto found = contents_->info.find(forInfoDictionaryKey);
    if (found == contents_->info.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> Bundle::string(std::string_view forInfoDictionaryKey) const {
    auto found = contents_->info.find(forInfoDictionaryKey);
    if (found == contents_->info.end() || !found->second.string()) return std::nullopt;
    return *found->second.string();
}

const InfoDictionary& Bundle::infoDictionary() const { return contents_->info; }

ScopedMainBundle::ScopedMainBundle(Bundle bundle) : previous_(exchangeMain(bundle.contents_)) {}

ScopedMainBundle::~ScopedMainBundle() { exchangeMain(previous_); }

}  // namespace tolvane
