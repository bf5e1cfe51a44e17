/*
 * Hands over to serkel_main, which exits 0 on a match, 1 on none, 2 when a file failed.
 */
#include "serkel.h"

int main(int argc, char** argv) { return serkel_main(argc, argv); }
