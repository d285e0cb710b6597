#include "Bundles.h"

#include <plist/plist.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace tolvane {

namespace fs = std::filesystem;

// ---- InfoValue ----------------------------------------------------------------

InfoValue InfoValue::other() {
    InfoValue value;
    value.value_ = Other{};
    return value;
}

InfoValue::Kind InfoValue::kind() const {
    switch (value_.index()) {
    case 1: return Kind::string;
    case 2: return Kind::boolean;
    case 3: return Kind::integer;
    case 4: return Kind::real;
    case 5: return Kind::other;
    default: return Kind::missing;
    }
}

std::optional<std::string> InfoValue::string() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    return std::nullopt;
}

std::optional<bool> InfoValue::boolean() const {
    if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
    return std::nullopt;
}

std::optional<std::int64_t> InfoValue::integer() const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) return *number;
    return std::nullopt;
}

std::optional<double> InfoValue::number() const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*number);
    if (const auto* number = std::get_if<double>(&value_)) return *number;
    return std::nullopt;
}

// ---- reading property lists ---------------------------------------------------------

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

InfoValue infoValue(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        if (!text) return InfoValue::other();
        std::string value(text);
        std::free(text);
        return InfoValue(std::move(value));
    }
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return InfoValue(flag != 0);
    }
    case PLIST_UINT: {
        // libplist keeps signed integers in this unsigned node; the cast
        // back restores negative numbers exactly.
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return InfoValue(static_cast<std::int64_t>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return InfoValue(number);
    }
    default: return InfoValue::other();
    }
}

}  // namespace

std::optional<InfoDictionary> readInfoPlist(const fs::path& plistFile) {
    std::ifstream file(plistFile, std::ios::binary);
    if (!file) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;

    plist_t root = nullptr;  // must start null: libplist leaves it untouched on bad input
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPointer owned(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;

    InfoDictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root, &iterator);
    if (!iterator) return std::nullopt;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iterator, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        if (key) dictionary.insert_or_assign(std::string(key), infoValue(value));
        std::free(key);
    }
    std::free(iterator);
    return dictionary;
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

Bundle Bundle::main() { return Bundle(mainSlot().load(std::memory_order_acquire)->contents); }

const fs::path& Bundle::path() const { return contents_->path; }

std::optional<std::string> Bundle::bundleIdentifier() const { return object("CFBundleIdentifier").string(); }

std::optional<fs::path> Bundle::executablePath() const {
    if (contents_->runningExecutable) return contents_->runningExecutable;
    auto name = object("CFBundleExecutable").string();
    // The name must stay inside Contents/MacOS.
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos ||
        contents_->path.empty()) {
        return std::nullopt;
    }
    return contents_->path / "Contents" / "MacOS" / *name;
}

InfoValue Bundle::object(std::string_view forInfoDictionaryKey) const {
    auto found = contents_->info.find(forInfoDictionaryKey);
    return found == contents_->info.end() ? InfoValue() : found->second;
}

const InfoDictionary& Bundle::infoDictionary() const { return contents_->info; }

ScopedMainBundle::ScopedMainBundle(Bundle bundle) : previous_(exchangeMain(bundle.contents_)) {}

ScopedMainBundle::~ScopedMainBundle() { exchangeMain(previous_); }

}  // namespace tolvane
