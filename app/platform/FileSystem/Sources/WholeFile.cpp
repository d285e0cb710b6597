#include "WholeFile.h"

#include "FileDescriptor.h"
#include "FileErrors.h"

#include "Dispatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryMarker = ".tmp-";
// Room for the marker, a process id and the random part within NAME_MAX.
constexpr std::size_t kMaximumNameInTemporary = 200;

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes >= mebibyte && bytes % mebibyte == 0) return fmt::format("{} MiB", bytes / mebibyte);
    return fmt::format("{} bytes", bytes);
}

std::string_view kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Refuses what is not a regular file, naming what it is instead.
void requireRegularFile(const struct stat& status, const fs::path& path) {
    if (S_ISREG(status.st_mode)) return;
    if (S_ISDIR(status.st_mode)) throw PosixError(EISDIR, "read", path, "it is a folder, not a file");
    throw PosixError(EINVAL, "read", path, fmt::format("it is {}, not a regular file", kindOf(status.st_mode)));
}

[[noreturn]] void throwTooLarge(const fs::path& path, std::size_t maximumSize) {
    throw PosixError(EFBIG, "read", path, fmt::format("it is larger than {}", sizeText(maximumSize)));
}

// ".<name>.tmp-": what every temporary of a file named `name` starts with.
std::string temporaryPrefix(const fs::path& name) {
    std::string prefix = ".";
    prefix += name.native().substr(0, kMaximumNameInTemporary);
    prefix += kTemporaryMarker;
    return prefix;
}

// The writer's process id in "<prefix><pid>-<random>", or none.
std::optional<pid_t> writerOf(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') return std::nullopt;
    return pid;
}

// A temporary whose writer is no longer running was left by a crash or a
// kill; nothing will ever rename it. Other users' processes, and this one's,
// count as running.
void removeStaleTemporaries(const fs::path& folder, const fs::path& name) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;  // creating the temporary reports the folder's trouble
    const std::string prefix = temporaryPrefix(name);
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(listing.get())) {
        auto writer = writerOf(entry->d_name, prefix);
        if (!writer || *writer == self) continue;
        if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);  // 0: files only
    }
}

// Listing the folder on every replace would cost a save several system calls
// for what a crash leaves once: each target's folder is swept the first time
// this process replaces it, and again whenever a temporary cannot be made.
class SweptTargets {
public:
    // True the first time it is asked about `target` (and after `forget`).
    bool firstSweep(const fs::path& target) {
        std::lock_guard lock(mutex_);
        // A process replacing ever new files keeps no unbounded list.
        if (swept_.size() >= kMaximumRemembered) swept_.clear();
        return swept_.insert(target).second;
    }

    void forget(const fs::path& target) {
        std::lock_guard lock(mutex_);
        swept_.erase(target);
    }

private:
    static constexpr std::size_t kMaximumRemembered = 1024;
    std::mutex mutex_;
    std::set<fs::path> swept_;
};

SweptTargets& sweptTargets() {
    static auto* targets = new SweptTargets();  // used by replaces while statics are torn down
    return *targets;
}

struct Temporary {
    fs::path path;
    FileDescriptor file;
};

// The file's stale temporaries are swept first (see `SweptTargets`).
Temporary createTemporary(const fs::path& folder, const fs::path& name, const fs::path& target) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    // Absolute, so that a relative target names one file whatever the working folder.
    fs::path file = folder / name;
    if (std::error_code error; !file.is_absolute()) {
        if (fs::path absolute = fs::absolute(file, error); !error) file = std::move(absolute);
    }
    if (sweptTargets().firstSweep(file)) removeStaleTemporaries(folder, name);
    const std::string prefix = temporaryPrefix(name);
    for (int attempt = 0;; ++attempt) {
        fs::path path = folder / fmt::format("{}{}-{:016x}", prefix, ::getpid(), random());
        FileDescriptor descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (descriptor.isOpen()) return {std::move(path), std::move(descriptor)};
        if (errno != EEXIST || attempt >= 100) {
            const int error = errno;
            // The folder may have filled up with temporaries: the next replace looks again.
            sweptTargets().forget(file);
            throw PosixError(error, "write", target);
        }
    }
}

// The end of the chain of symbolic links that starts at `target`.
fs::path replacementTarget(const fs::path& target) {
    fs::path current = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::error_code error;
        fs::path link = fs::read_symlink(current, error);
        if (error) throw PosixError(error.value(), "write", target);
        current = link.is_absolute() ? std::move(link) : current.parent_path() / link;
    }
    throw PosixError(ELOOP, "write", target);
}

bool renameWithoutOverwriting(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without RENAME_NOREPLACE: a hard link fails on an existing name just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// fsyncs every descriptor at the same time: the caller takes the first and
// workers of the pool the others, so that their waits for the disk (the
// writes, the commit, the cache flush) overlap instead of following one
// another. A call no worker has begun once the caller is free is made by the
// caller, so the replace never waits for a worker. Each call's errno, 0 for
// success.
std::vector<int> synchronizeTogether(std::span<const int> descriptors) {
    struct Call {
        int descriptor = -1;
        std::atomic<bool> taken{false};
        std::atomic<bool> done{false};
        int error = 0;

        // False when another thread took the call.
        bool run() {
            if (taken.exchange(true, std::memory_order_acq_rel)) return false;
            error = ::fsync(descriptor) == 0 ? 0 : errno;
            done.store(true, std::memory_order_release);
            done.notify_one();
            return true;
        }
    };
    // Shared with the jobs, which may start after the caller has made every call.
    auto calls = std::make_shared<std::vector<Call>>(descriptors.size());
    for (std::size_t index = 0; index < descriptors.size(); ++index) (*calls)[index].descriptor = descriptors[index];
    for (std::size_t index = 1; index < calls->size(); ++index) {
        try {
            spawn([calls, index] { (*calls)[index].run(); });
        } catch (const std::system_error&) {
            break;  // no thread to hand it to: the caller makes the rest
        }
    }
    std::vector<int> errors(calls->size());
    for (std::size_t index = 0; index < calls->size(); ++index) {
        Call& call = (*calls)[index];
        if (!call.run()) call.done.wait(false, std::memory_order_acquire);
        errors[index] = call.error;
    }
    return errors;
}

// Closes the last handles on replaced files on a worker: the file system
// frees their blocks then, which can take as long as the rename did.
void letGo(std::vector<FileDescriptor> replaced) {
    if (std::none_of(replaced.begin(), replaced.end(), [](const FileDescriptor& each) { return each.isOpen(); })) return;
    try {
        spawn([replaced = std::move(replaced)]() mutable { replaced.clear(); });
    } catch (const std::system_error&) {
        // No thread to hand them to: closed here.
    }
}

}  // namespace

std::string readRegularFile(const fs::path& path, std::size_t maximumSize) {
    // Looked at before opening: opening some devices acts on them.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throw PosixError(errno, "read", path);
    requireRegularFile(status, path);
    // Non-blocking: a FIFO put in place since the look opens without waiting for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.isOpen()) throw PosixError(errno, "read", path);
    if (::fstat(file.get(), &status) != 0) throw PosixError(errno, "read", path);
    requireRegularFile(status, path);
    if (static_cast<std::uintmax_t>(status.st_size) > maximumSize) throwTooLarge(path, maximumSize);

    std::string data;
    data.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw PosixError(errno, "read", path);
        }
        if (count == 0) return data;
        // The file may have grown since the look at its size.
        if (data.size() + static_cast<std::size_t>(count) > maximumSize) throwTooLarge(path, maximumSize);
        data.append(buffer, static_cast<std::size_t>(count));
    }
}

void replaceFile(const fs::path& target, std::string_view data, ReplaceOptions options) {
    const FileReplacement file{target, data, options};
    replaceFiles({&file, 1});
}

void replaceFiles(std::span<const FileReplacement> files) {
    struct Pending {
        const FileReplacement& request;
        fs::path file;
        fs::path folder;
        Temporary temporary;
        bool renamed = false;
    };
    std::vector<Pending> pending;
    pending.reserve(files.size());
    std::vector<FileDescriptor> replaced;
    try {
        for (const FileReplacement& request : files) {
            fs::path file = replacementTarget(request.target);
            fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
            Temporary temporary = createTemporary(folder, file.filename(), request.target);
            pending.push_back({request, std::move(file), std::move(folder), std::move(temporary)});
            const int descriptor = pending.back().temporary.file.get();
            writeAll(descriptor, request.data, request.target);
            if (request.options.mode && ::fchmod(descriptor, *request.options.mode & 07777) != 0)
                throw PosixError(errno, "write", request.target);
            // Only a start: the disk works on every file while the next is
            // written. Errors surface in the fsync below.
            ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        std::vector<int> descriptors;
        for (const Pending& each : pending) descriptors.push_back(each.temporary.file.get());
        const std::vector<int> errors = synchronizeTogether(descriptors);
        for (std::size_t index = 0; index < pending.size(); ++index) {
            Pending& each = pending[index];
            if (errors[index] != 0) throw PosixError(errors[index], "write", each.request.target);
            if (!each.temporary.file.close()) throw PosixError(errno, "write", each.request.target);
        }
        for (Pending& each : pending) {
            // Held across the rename, so that the file it replaces is let go
            // (its blocks freed, and discarded on some disks) off this thread.
            if (!each.request.options.withoutOverwriting) {
                replaced.emplace_back(::open(each.file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            }
            const bool renamed = each.request.options.withoutOverwriting
                                     ? renameWithoutOverwriting(each.temporary.path, each.file)
                                     : ::rename(each.temporary.path.c_str(), each.file.c_str()) == 0;
            if (!renamed) throw PosixError(errno, "write", each.request.target);
            each.renamed = true;
        }
    } catch (...) {
        for (const Pending& each : pending) {
            if (!each.renamed) ::unlink(each.temporary.path.c_str());
        }
        throw;
    }
    // One fsync makes every rename in a folder durable. File systems that
    // cannot sync a folder (EINVAL) have nothing to make durable.
    struct Folder {
        const Pending* first;  // the first file replaced in it, named by its errors
        FileDescriptor directory;
        int openError = 0;
    };
    std::vector<Folder> folders;
    for (const Pending& each : pending) {
        const auto sameFolder = [&](const Folder& other) { return other.first->folder == each.folder; };
        if (std::any_of(folders.begin(), folders.end(), sameFolder)) continue;
        FileDescriptor directory(::open(each.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int openError = directory.isOpen() ? 0 : errno;
        folders.push_back({&each, std::move(directory), openError});
    }
    std::vector<int> descriptors;
    for (const Folder& folder : folders) {
        if (folder.directory.isOpen()) descriptors.push_back(folder.directory.get());
    }
    const std::vector<int> errors = synchronizeTogether(descriptors);
    std::size_t synchronized = 0;
    for (const Folder& folder : folders) {
        if (folder.openError != 0) throw PosixError(folder.openError, "write", folder.first->request.target);
        const int error = errors[synchronized++];
        if (error != 0 && error != EINVAL) throw PosixError(error, "write", folder.first->request.target);
    }
    letGo(std::move(replaced));
}

}  // namespace tolvane
