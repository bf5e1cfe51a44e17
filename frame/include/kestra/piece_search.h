// serkel's bulk search: the pieces of a stream that hold a pattern, found
// over whole blocks rather than piece by piece.
#pragma once

#include "kestra/kestra.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestra {

// A callable passed down for the length of one call, called once for each
// piece found: a pointer to it and to a function that calls it, no copy
// and no allocation.  Made from a lambda or a function object, which must
// outlive the call it is handed to.
template <typename Signature>
class call_ref;
template <typename R, typename... Args>
class call_ref<R(Args...)> {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, call_ref> && std::is_invocable_r_v<R, F&, Args...>)
    call_ref(F&& f) // implicit, as a std::function's
        : of(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call([](void* p, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(p))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call(of, std::forward<Args>(args)...); }

private:
    void* of;
    R (*call)(void*, Args...);
};

// What the search calls with the pieces it finds: a run of one or more
// pieces that follow one another in the stream and each hold the patterns,
// the first starting where a piece starts, so that cut_piece (pieces.h)
// cuts the run into them.  Where nearly every piece is found, a call
// takes many.
using found_piece = call_ref<void(std::string_view)>;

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

// Reads the stream to its end and calls found with the pieces, cut as
// read_line cuts them, that hold one of the patterns, in order; an empty
// pattern is held by every piece.  It runs over whole blocks and looks for line and
// piece boundaries only around the places where a pattern may begin, so
// pieces that hold nothing cost little more than reading them.
void find_pieces(in_stream& in, std::span<const byte_pattern> patterns, found_piece found);

// The search's inner loops, one per instruction set.  search_kernels()
// lists those this processor runs, widest first; a search uses the first
// unless it is given another (tests hold each against the plain rule).
enum class search_kernel { avx512, avx2, sse2, portable };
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
    void search(in_stream& in, found_piece found);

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
    // Writing in place, as with output_room: room(n) gives room for n
    // bytes (at most room_max), where the caller writes the output as it
    // is sent, each line ended by end_line; done(end) hands back the end
    // of what it wrote, which may be the start: nothing.  Between the two,
    // nothing else is written to this output.
    static constexpr std::size_t room_max = 4096;
    char* room(std::size_t n);
    void done(const char* end);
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
// pieces, out) for each run of pieces that hold the patterns (found_piece),
// which returns whether it wrote any of them.  Of many files, a few are opened, read and searched
// at once, each on a thread of its own, while the earlier ones' output
// goes out; so the callbacks may run at the same time and must not share
// what they change.  A file's output is held in a small buffer, and a file
// whose output outgrows it waits for its turn to write straight out.
files_searched search_files_in_order(std::span<char* const> names, const piece_finder& finder,
                                     call_ref<void(const char* name, file_output& out)> unopened,
                                     call_ref<bool(const char* name, std::string_view piece, file_output& out)> found);

} // namespace kestra
