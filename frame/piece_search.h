// serkel's bulk search: the pieces of a stream that hold a pattern, found
// over whole blocks rather than piece by piece.
#pragma once

#include "kestra.h"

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

// Reads the stream to its end and calls found(piece) for each piece, cut as
// read_line cuts them, that holds one of the patterns; an empty pattern is
// held by every piece.  It runs over whole blocks and looks for line and
// piece boundaries only around the places where a pattern may begin, so
// pieces that hold nothing cost little more than reading them.
void find_pieces(in_stream& in, std::span<const byte_pattern> patterns,
                 const std::function<void(std::string_view)>& found);

// The same search over many streams, one after the other: what it learns
// about the text (which places of a pattern to test) carries over from one
// stream to the next, and the patterns are prepared once.  With
// every_pattern, a piece is reported only when it holds all the patterns.
struct piece_plan;
class piece_finder {
public:
    explicit piece_finder(std::span<const byte_pattern> patterns, bool every_pattern = false);
    ~piece_finder();
    piece_finder(const piece_finder&) = delete;
    piece_finder& operator=(const piece_finder&) = delete;
    void search(in_stream& in, const std::function<void(std::string_view)>& found);

private:
    std::vector<piece_plan> plans;
    bool all;
    bool every_piece = false, no_piece = false;
};

// The search's inner loops that this processor can run, widest first (the
// widest is used); tests hold each against the plain rule.  use_search_kernel
// picks one by name and is false for a name not in the list.
std::span<const std::string_view> search_kernels();
bool use_search_kernel(std::string_view name);

} // namespace kestra
