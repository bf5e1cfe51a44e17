/*
 * Enters zett_main, which finishes through end_run, so no status comes back here.
 */
#include "zett.h"

int main(int argc, char** argv) { return zett_main(argc, argv); }
