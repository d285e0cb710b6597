/*
 * Scoped helpers for tests: a temporary folder that is removed with its contents on destruction,
 * and a temporary home that points HOME and the three XDG variables into such a folder. There are
 * also a single scoped environment variable, a file writer and a polling wait. The environment
 * helpers give each variable back its earlier value, or unset it when it had none.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tolvane::testing {

TemporaryFolder::TemporaryFolder(const std::filesystem::path& parent) {
    std::string pattern =
        ((parent.empty() ? std::filesystem::temp_directory_path() : parent) / "kiv-test.XXXXXX").string();
    // `mkdtemp` replaces the XXXXXX in place, so on success `pattern` holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error is ignored so that the destructor never throws.
    std::filesystem::remove_all(path_, ignored);
}

namespace {
const char* const kHomeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
}

TemporaryHome::TemporaryHome() {
    for (const char* name : kHomeVariables) {
        const char* value = std::getenv(name);
        // This is saved before any `setenv`, so a variable that was absent at first is unset again
        // rather than left pointing into the removed folder.
        saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    const auto& home = folder_.path();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (saved_) {
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush()) throw std::runtime_error("could not write " + path.string());
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is checked at least once, even with a zero bound, and then about every 2 ms
    // until it holds or the deadline passes.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace tolvane::testing
