#pragma once
// Reading and replacing whole files: the one way the system does either.
//
// Reading takes regular files only, under a size cap the caller picks for
// the file's purpose: a FIFO would block the reader for ever, a device such
// as /dev/zero never ends, and an oversized file costs memory and time.
//
// Replacing never exposes a half-written file or a moment of wider access:
// the bytes go to a temporary file in the target's folder, created 0600 with
// O_CREAT|O_EXCL|O_NOFOLLOW, written whole, fsynced and renamed over the
// target; then the folder is fsynced so the rename survives a crash. A target
// that is a symbolic link is replaced in its link target's folder, so the link
// stays a link. Temporaries of the same target whose writer has died (killed
// mid-write) are removed at the first replace of that target in the process,
// and again after a temporary could not be made. The file a rename replaces
// is let go on a worker of the task pool, which frees its blocks, so the
// caller does not wait for that.
//
// Several files replaced together (`replaceFiles`) share their waits for the
// disk: every temporary is written and its write-out started, then all are
// fsynced at once (the caller and workers of the task pool, one each), then
// the renames are made in order, then every folder is fsynced once, all at
// once too. Each file keeps its own guarantee; the set is not one transaction.
//
// Safe to call from any thread; concurrent replaces of one target each land
// whole, the last rename wins.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvane {

// The whole content of the regular file at `path` (symbolic links followed).
// Throws PosixError naming the path: the open's error (ENOENT for a missing
// file), EISDIR for a folder, EINVAL for a FIFO, device or socket, EFBIG when
// it holds more than `maximumSize` bytes.
std::string readRegularFile(const std::filesystem::path& path, std::size_t maximumSize);

struct ReplaceOptions {
    // Fail with EEXIST instead of replacing an existing target.
    bool withoutOverwriting = false;
    // The new file's permission bits, given to it before it takes the
    // target's place; none: 0600. An editor keeps a source file's own.
    std::optional<mode_t> mode;
};

// Replaces the file at `target` with `data` (see above); the new file has
// mode 0600 unless the options name another. Throws PosixError naming the target; on failure the target is
// as it was and no temporary is left behind.
void replaceFile(const std::filesystem::path& target, std::string_view data, ReplaceOptions options = {});

// One file of a `replaceFiles`.
struct FileReplacement {
    std::filesystem::path target;
    std::string_view data;
    ReplaceOptions options = {};
};

// Replaces every target, each atomically and durably as `replaceFile` does,
// the renames in the order given. Returns once every rename is durable.
// Throws PosixError naming the target that failed; every temporary is
// removed. A failure before the renames leaves every target as it was; a
// failed rename leaves that target and the later ones as they were, the
// earlier ones whole-new.
void replaceFiles(std::span<const FileReplacement> files);

}  // namespace tolvane
