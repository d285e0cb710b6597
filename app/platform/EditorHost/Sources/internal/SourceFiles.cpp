#include "SourceFiles.h"

#include "FileSystem.h"
#include "Unicode.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <map>
#include <random>

namespace tolvane::editor_host_internal {

namespace fs = std::filesystem;

namespace {

class OpenFile {
public:
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    ~OpenFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int get() const { return descriptor_; }
    // Closes now; false when closing reported an error (a write that did not land).
    bool close() { return ::close(std::exchange(descriptor_, -1)) == 0; }

private:
    int descriptor_;
};

[[noreturn]] void fail(int code, const char* operation, const fs::path& path, std::string reason = {}) {
    throw PosixError(code, operation, path, std::move(reason));
}

void writeAll(int descriptor, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno, "write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

}  // namespace

std::string readSourceFile(const fs::path& file, std::size_t maximumBytes) {
    // Non-blocking, so that a FIFO is refused below instead of waiting for a writer.
    OpenFile opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (opened.get() < 0) fail(errno, "read", file);
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0) fail(errno, "read", file);
    if (S_ISDIR(status.st_mode)) fail(EISDIR, "read", file);
    if (!S_ISREG(status.st_mode)) fail(EINVAL, "read", file, "it is not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > maximumBytes)
        fail(EFBIG, "read", file, fmt::format("it holds more than {} bytes", maximumBytes));
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const ssize_t count = ::read(opened.get(), chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            fail(errno, "read", file);
        }
        if (count == 0) break;
        // It may have grown since the size was read.
        if (bytes.size() + static_cast<std::size_t>(count) > maximumBytes)
            fail(EFBIG, "read", file, fmt::format("it holds more than {} bytes", maximumBytes));
        bytes.append(chunk.data(), static_cast<std::size_t>(count));
    }
    return bytes;
}

std::string contentType(const fs::path& file) {
    static const std::map<std::string, std::string, std::less<>> types{
        {".swift", "public.swift-source"},
        {".m", "public.objective-c-source"},
        {".mm", "public.objective-c-plus-plus-source"},
        {".h", "public.c-header"},
        {".hpp", "public.c-plus-plus-header"},
        {".c", "public.c-source"},
        {".cc", "public.c-plus-plus-source"},
        {".cpp", "public.c-plus-plus-source"},
        {".json", "public.json"},
        {".plist", "com.apple.property-list"},
        {".py", "public.python-script"},
        {".sh", "public.shell-script"},
        {".js", "com.netscape.javascript-source"},
        {".md", "net.daringfireball.markdown"},
        {".xml", "public.xml"},
        {".yml", "public.yaml"},
        {".yaml", "public.yaml"},
    };
    std::string extension = file.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    auto found = types.find(extension);
    return found == types.end() ? "public.plain-text" : found->second;
}

XCSourceTextBufferContents bufferOfText(std::string_view text, std::string contentType,
                                        const EditorFileSettings& settings) {
    if (!unicode::isValidUTF8(text)) throw EditorHostError("The file is not UTF-8 text.");
    XCSourceTextBufferContents contents{.selections = settings.selections,
                                        .tabWidth = settings.tabWidth,
                                        .indentationWidth = settings.indentationWidth,
                                        .usesTabsForIndentation = settings.usesTabsForIndentation,
                                        .contentUTI = std::move(contentType)};
    if (contents.selections.empty()) contents.selections.push_back({});
    const auto lines = unicode::splitLines(text);
    if (lines.size() > editor_protocol::maximumLines)
        throw EditorHostError(fmt::format("The file has more than {} lines.", editor_protocol::maximumLines));
    contents.lines.reserve(lines.size());
    for (std::string_view line : lines) contents.lines.emplace_back(std::string(line));
    return contents;
}

std::string textOfLines(const std::vector<XCSourceTextLine>& lines) {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto* line = std::get_if<std::string>(&lines[index]);
        if (!line) throw EditorHostError(fmt::format("Line {} of the buffer is not text.", index));
        text += *line;
    }
    return text;
}

void replaceFileKeepingMode(const fs::path& file, std::string_view bytes) {
    std::error_code error;
    fs::path target = fs::is_symlink(file, error) ? fs::canonical(file, error) : file;
    if (error) fail(error.value(), "replace", file);
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) fail(errno, "replace", file);

    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    thread_local std::mt19937_64 random{std::random_device{}()};
    fs::path temporary;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporary = folder / fmt::format(".{}.{}-{:x}", target.filename().string(), ::getpid(), random());
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && (errno != EEXIST || attempt > 100)) fail(errno, "replace", file);
    }
    OpenFile written(descriptor);
    try {
        writeAll(written.get(), bytes, file);
        if (::fchmod(written.get(), status.st_mode & 07777) != 0) fail(errno, "replace", file);
        if (::fsync(written.get()) != 0) fail(errno, "replace", file);
        if (!written.close()) fail(errno, "replace", file);
        if (::rename(temporary.c_str(), target.c_str()) != 0) fail(errno, "replace", file);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself survives a crash only once the folder is on disk.
    OpenFile folderDescriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderDescriptor.get() >= 0) ::fsync(folderDescriptor.get());
}

}  // namespace tolvane::editor_host_internal
