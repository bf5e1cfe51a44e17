/*
 * Enters tamby_main, which finishes through end_run instead of returning a status here.
 */
#include "tamby.h"

int main(int argc, char** argv) { return tamby_main(argc, argv); }
