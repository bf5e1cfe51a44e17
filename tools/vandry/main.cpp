/*
 * Enters vandry_main, whose listing ends with status 2 after a failed read, otherwise 0.
 */
#include "vandry.h"

int main(int argc, char** argv) { return vandry_main(argc, argv); }
