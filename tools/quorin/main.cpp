/*
 * Gives control to quorin_main, which numbers standard input's lines.
 */
#include "quorin.h"

int main(int argc, char** argv) { return quorin_main(argc, argv); }
