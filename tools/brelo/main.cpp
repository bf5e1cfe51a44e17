/*
 * Hands the command line to brelo_main, which does the whole job.
 */
#include "brelo.h"

int main(int argc, char** argv) { return brelo_main(argc, argv); }
