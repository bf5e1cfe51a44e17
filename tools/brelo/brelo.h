// brelo's job and the routines its tests call; brelo.cpp holds them.
#pragma once

#include <string_view>

int brelo_main(int argc, char** argv);

// Joins one buffer of text; prev is the character before it, carried from
// buffer to buffer.
void join(std::string_view block, char& prev);
