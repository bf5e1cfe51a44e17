// Wildcard words, expanded from the platform's folder listing.
#include "command_words.h"
#include "platform.h"

#include <algorithm>
#include <string>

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
    // A name may hold * and ?, and a shell has already expanded the word
    // to names like that: one that exists is the file it names.
    std::string whole(word);
    if (platform::path_exists(whole)) {
        names.push_back(whole);
        return true;
    }
    std::size_t cut = word.find_last_of(platform::path_separators());
    std::string folder = cut == std::string_view::npos ? std::string() : std::string(word.substr(0, cut + 1));
    std::string pattern(cut == std::string_view::npos ? word : word.substr(cut + 1));
    std::vector<std::string> found;
    bool listed = platform::list_folder(folder, [&](std::string_view name) {
        // Hidden names never match, as with the shell's globbing.
        if (name.empty() || name[0] == '.' || !matches(pattern.c_str(), std::string(name).c_str())) return;
        std::string path = folder + std::string(name);
        if (platform::regular_file_size(path) >= 0) found.push_back(path);
    });
    // A folder that cannot be read to its end gives no names, as one that
    // cannot be read at all: the word stands, and its open fails in sight,
    // rather than some of the names passing for all.
    if (!listed) return false;
    std::sort(found.begin(), found.end());
    names.insert(names.end(), found.begin(), found.end());
    return !found.empty();
}

} // namespace kestra
