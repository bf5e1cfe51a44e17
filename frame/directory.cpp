// The platform's directory search, for words that hold wildcards.
#include "kestra.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace kestra {

namespace {

// * matches any run (also empty), ? one character; everything else itself.
bool matches(const char* pat, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (*pat == '?' || *pat == *name) {
            ++pat;
            ++name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == '*') ++pat;
    return *pat == '\0';
}

} // namespace

bool has_wildcard(std::string_view word) { return word.find_first_of("*?") != std::string_view::npos; }

bool expand_wildcard(std::string_view word, std::vector<std::string>& names) {
    // A Linux name may hold * and ?, and a shell has already expanded the
    // word to names like that: one that exists is the file it names.
    std::string whole(word);
    struct stat named;
    if (lstat(whole.c_str(), &named) == 0) {
        names.push_back(whole);
        return true;
    }
    std::size_t cut = word.rfind('/');
    std::string prefix = cut == std::string_view::npos ? std::string() : std::string(word.substr(0, cut + 1));
    std::string pattern(cut == std::string_view::npos ? word : word.substr(cut + 1));
    DIR* dir = opendir(prefix.empty() ? "." : prefix.c_str());
    if (!dir) return false;
    std::vector<std::string> found;
    while (const dirent* entry = readdir(dir)) {
        // Hidden names never match, as with the shell's globbing.
        if (entry->d_name[0] == '.' || !matches(pattern.c_str(), entry->d_name)) continue;
        std::string path = prefix + entry->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(path);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    names.insert(names.end(), found.begin(), found.end());
    return !found.empty();
}

} // namespace kestra
