// Printing the pieces that serkel's bulk search finds: each piece cleaned
// for display byte by byte up to its first byte that cleans to NUL, each
// LF as the line end, after the file's name and ": " when names are
// printed.
#pragma once

#include "kestra/piece_search.h"

#include <array>
#include <string_view>

namespace kestra {

class piece_printer {
public:
    // Whether the cleaned text of a piece that a NUL cut short is still
    // wanted: the search judged the piece whole, and only such a piece is
    // judged again.
    using judge = call_ref<bool(std::string_view text)>;
    // clean maps each byte as a printed line shows it and leaves 0x20-0x7E
    // as they are; still_wanted must outlive the printer.
    piece_printer(char (*clean)(char), judge still_wanted, bool names);
    // Prints each of a run of found pieces (found_piece) that is wanted;
    // returns whether it printed any.
    bool print(const char* name, std::string_view pieces, file_output& out) const;

private:
    std::array<char, 256> clean;
    judge wanted;
    bool names;
};

} // namespace kestra
