// vandry's job and the routines its tests call; vandry.cpp holds them.
#pragma once

#include <string_view>

int vandry_main(int argc, char** argv);

// The column after something `width` columns wide, ending the line at
// `out` first when it would not fit.
short fold_column(short column, short width, char*& out);
// Lists one buffer of input, starting at `column`; gives the column after it.
short list_block(std::string_view block, short column);
