// serkel's bulk search: the pieces of a stream that hold a pattern, found
// over whole blocks rather than piece by piece.
#pragma once

#include "kestra/kestra.h"

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kestra {

// The bytes that may stand at one place of a pattern.
using byte_set = std::array<bool, 256>;
// A pattern of byte sets: a text holds it from position i when byte i + j
// of the text is in set j, for every j.
using byte_pattern = std::vector<byte_set>;

// A pattern of characters found ignoring the case of a to z in text that
// `clean` maps byte by byte: set j holds the raw bytes that clean and
// upper-case to character j.  No piece is longer than line_max, so a longer
// pattern is held nowhere, and its first line_max + 1 characters say so at a
// size that does not grow with it.
byte_pattern case_blind_pattern(std::string_view pattern, char (*clean)(char));

// Reads the stream to its end and calls found(piece) for each piece, cut as
// read_line cuts them, that holds one of the patterns; an empty pattern is
// held by every piece.  It runs over whole blocks and looks for line and
// piece boundaries only around the places where a pattern may begin, so
// pieces that hold nothing cost little more than reading them.
void find_pieces(in_stream& in, std::span<const byte_pattern> patterns,
                 const std::function<void(std::string_view)>& found);

// The search's inner loops, one per instruction set.  search_kernels()
// lists those this processor runs, widest first; a search uses the first
// unless it is given another (tests hold each against the plain rule).
enum class search_kernel { avx2, sse2, portable };
std::span<const search_kernel> search_kernels();
std::string_view kernel_name(search_kernel k);

// The same search over many streams, one after the other: what it learns
// about the text (which places of a pattern to test) carries over from one
// stream to the next, and the patterns are prepared once.  With
// every_pattern, a piece is reported only when it holds all the patterns.
struct piece_plan;
struct search_loops;
class piece_finder {
public:
    explicit piece_finder(std::span<const byte_pattern> patterns, bool every_pattern = false,
                          search_kernel kernel = search_kernels().front());
    ~piece_finder();
    piece_finder(const piece_finder&); // a copy goes on learning on its own
    piece_finder& operator=(const piece_finder&) = delete;
    void search(in_stream& in, const std::function<void(std::string_view)>& found);

private:
    const search_loops* loops;
    std::vector<piece_plan> plans;
    bool all;
    bool every_piece = false, no_piece = false;
};

// One file's share of standard output in a search over many files: what
// is written to it reaches standard output after everything the files
// before it wrote, as if the files had been searched one after the other.
namespace detail {
struct output_slot;
}
class file_output {
public:
    explicit file_output(detail::output_slot* held = nullptr) : slot(held) {}
    void write(std::string_view text); // as write_text
    // As write_error, in the file's turn: after what the files before it
    // wrote, as a search of one file after the other would send it.
    void write_error(std::string_view text);
private:
    detail::output_slot* slot; // null: straight to standard output
};

// What a search over many files met.
struct files_searched {
    bool failed = false; // a file could not be opened, or a read from it failed
    bool found = false;  // found said it wrote a piece
};

// Opens each named file in text mode and searches it with a copy of
// finder: unopened(name, out) for a file that cannot be opened, found(name,
// piece, out) for each piece that holds the patterns, which returns whether
// it wrote the piece.  Of many files, a few are opened, read and searched
// at once, each on a thread of its own, while the earlier ones' output
// goes out; so the callbacks may run at the same time and must not share
// what they change.  A file's output is held in a small buffer, and a file
// whose output outgrows it waits for its turn to write straight out.
files_searched search_files_in_order(
    std::span<char* const> names, const piece_finder& finder,
    const std::function<void(const char* name, file_output& out)>& unopened,
    const std::function<bool(const char* name, std::string_view piece, file_output& out)>& found);

} // namespace kestra
