/*
 * Passes the arguments to hoxel_main, which prints the one line.
 */
#include "hoxel.h"

int main(int argc, char** argv) { return hoxel_main(argc, argv); }
