// POSIX folders.
#include "platform.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace kestra::platform {

std::string_view path_separators() { return "/"; }

bool list_folder(const std::string& folder, const std::function<void(std::string_view name)>& found) {
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    // readdir's null is the end, or a failure where errno says so.
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) break;
        found(entry->d_name);
    }
    bool whole = errno == 0;
    closedir(dir);
    return whole;
}

std::int64_t regular_file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? std::int64_t{st.st_size} : -1;
}

bool path_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A POSIX program gets its words from the shell, which has done the
// matching; no raw command line ever asks for this.
bool search_files(std::string_view, const std::function<void(std::string_view name)>&) { return true; }

} // namespace kestra::platform
