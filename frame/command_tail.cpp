// Command words from one unsplit command tail, as DOS hands it over.
#include "command_words.h"
#include "platform.h"

#include <algorithm>
#include <utility>

namespace kestra {

namespace {

bool separates(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool escaped_quote(std::string_view s, std::size_t i) {
    return s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"';
}

// The CR that ends a DOS tail belongs to no word, not even to an unclosed
// quoted one.
std::string_view without_final_cr(std::string_view tail) {
    if (!tail.empty() && tail.back() == '\r') tail.remove_suffix(1);
    return tail;
}

} // namespace

std::vector<std::string> split_command_tail(std::string_view tail) {
    tail = without_final_cr(tail);
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    auto end_word = [&] {
        if (in_word) words.push_back(word);
        word.clear();
        in_word = false;
    };
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (escaped_quote(tail, i)) {
            word += '"';
            in_word = true;
            ++i;
        } else if (c == '"') {
            // Every quote ends the word in progress; an empty stretch adds none.
            end_word();
            quoted = !quoted;
        } else if (!quoted && separates(c)) {
            end_word();
        } else {
            word += c;
            in_word = true;
        }
    }
    end_word();
    return words;
}

std::vector<std::string> build_arguments(std::string_view tail, const directory_search& search) {
    tail = without_final_cr(tail);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < tail.size()) {
        if (separates(tail[i])) {
            ++i;
            continue;
        }
        std::string word;
        bool wild = false, escape = false;
        if (tail[i] == '"') {
            // A quoted word runs to the next quote; it may be empty and is
            // never expanded.
            for (++i; i < tail.size(); ++i) {
                if (escaped_quote(tail, i)) {
                    word += '"';
                    ++i;
                } else if (tail[i] == '"') {
                    ++i;
                    break;
                } else {
                    word += tail[i];
                }
            }
            words.push_back(word);
            continue;
        }
        for (; i < tail.size(); ++i) {
            char c = tail[i];
            if (escaped_quote(tail, i)) {
                word += '"';
                escape = true;
                ++i;
                continue;
            }
            if (separates(c)) break;
            if (c == '"') { // ends the word and is dropped; what follows is a new word
                ++i;
                break;
            }
            if (c == '*' || c == '?') wild = true;
            word += c;
        }
        if (!wild || escape) {
            words.push_back(word);
            continue;
        }
        // On Windows a slash separates folders as well as a backslash.
        std::size_t cut = word.find_last_of("\\/:");
        std::string prefix = cut == std::string::npos ? std::string() : word.substr(0, cut + 1);
        std::vector<std::string> names;
        bool whole = search(word, [&](std::string_view name) { names.push_back(prefix + std::string(name)); });
        if (!whole || names.empty()) names = {word};
        words.insert(words.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    }
    return words;
}

bool command_words(int argc, char** argv, bool wildcards, std::deque<std::string>& storage,
                   std::vector<char*>& list) {
    std::string tail;
    if (platform::raw_command_tail(tail)) {
        list.push_back(argc > 0 ? argv[0] : storage.emplace_back().data());
        std::vector<std::string> words =
            wildcards ? build_arguments(tail, platform::search_files) : split_command_tail(tail);
        for (std::string& word : words) list.push_back(storage.emplace_back(std::move(word)).data());
    } else if (wildcards) {
        // Words the shell left with their wildcards (quoted, or matching
        // nothing) are expanded here as DOS programs did.  Most often the
        // shell has expanded them all, and its words stand: a copy of a
        // long list of names would cost as much memory as the list.
        if (std::none_of(argv + std::min(argc, 1), argv + argc, [](const char* w) { return has_wildcard(w); }))
            return false;
        list.reserve(static_cast<std::size_t>(argc) + 1);
        for (int i = 0; i < argc; ++i) {
            std::vector<std::string> names;
            if (i == 0 || !has_wildcard(argv[i]) || !expand_wildcard(argv[i], names)) list.push_back(argv[i]);
            for (std::string& name : names) list.push_back(storage.emplace_back(std::move(name)).data());
        }
    } else {
        return false;
    }
    list.push_back(nullptr);
    return true;
}

} // namespace kestra
