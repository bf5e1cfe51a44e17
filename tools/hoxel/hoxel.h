// hoxel's job and the routines its tests call; hoxel.cpp holds them.
#pragma once

#include "kestra/kestra.h"

#include <string>

int hoxel_main(int argc, char** argv);

// The date and time as hoxel prints them.
std::string date_line(const kestra::clock_reading& r);
