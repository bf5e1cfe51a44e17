// pelmo's job and the routines its tests call; pelmo.cpp holds them.
#pragma once

#include <string_view>

int pelmo_main(int argc, char** argv);

// Converts one buffer of input straight into the output.
void convert(std::string_view block);
