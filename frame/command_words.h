// Forming a tool's words: the family's splitting of an unsplit command
// line, serkel's argument builder with its wildcard expansion, and the
// expansion of wildcard words that a POSIX shell has left as they were.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestra {

// The family's rules for splitting a command tail into words, for platforms
// that hand a program one unsplit line.
std::vector<std::string> split_command_tail(std::string_view tail);

// serkel's argument builder: its own quoting rules, and every unquoted word
// holding * or ? replaced by the names the directory search gives for it.
// The search calls found(name) once for each bare file name, and returns
// false when it failed part way: then the word stands as typed, as where
// nothing matched, rather than some of the names passing for all.
using directory_search =
    std::function<bool(std::string_view pattern, const std::function<void(std::string_view)>& found)>;
std::vector<std::string> build_arguments(std::string_view tail, const directory_search& search);

// A tool's words into list, word 0 its own name and a null entry after the
// last: from the system's raw command line where it has one
// (split_command_tail, or build_arguments over the system's file search
// when wildcards is set), or from argv with the wildcard words a shell left
// expanded (when wildcards is set).  Words formed anew are kept in storage;
// argv's own stay where they are, as a shell may pass thousands.  False
// when argv's words stand as they came.
bool command_words(int argc, char** argv, bool wildcards, std::deque<std::string>& storage,
                   std::vector<char*>& list);

// True when word holds a wildcard character (* or ?).
bool has_wildcard(std::string_view word);

// Appends to names the regular files matching word (* any run, ? one
// character, in the last path component only; hidden names never match),
// each as the word's folder prefix and the stored name, in byte order.
// A word that itself names an existing file (its name may hold * or ?) is
// that file's name and is appended as it stands.  Returns false, adding
// nothing, when no file matches.
bool expand_wildcard(std::string_view word, std::vector<std::string>& names);

} // namespace kestra
