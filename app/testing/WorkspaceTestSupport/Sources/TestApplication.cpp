// A tiny application for the workspace tests. Started from its bundle, it
// writes "<pid> <session id> <open descriptors...>" to the file "launched"
// beside the bundle's Contents folder, then sleeps until killed (at most two
// minutes, so a failed test leaves nothing behind for long).
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main() {
    namespace fs = std::filesystem;
    fs::path bundle = fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();

    std::string line = std::to_string(::getpid()) + " " + std::to_string(::getsid(0));
    if (DIR* descriptors = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(descriptors);
        while (dirent* entry = ::readdir(descriptors)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            line += " ";
            line += entry->d_name;
        }
        ::closedir(descriptors);
    }

    fs::path partial = bundle / "launched.partial";
    if (FILE* file = std::fopen(partial.c_str(), "w")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
        fs::rename(partial, bundle / "launched");
    }
    ::sleep(120);
    return 0;
}
