/*
 * Enters pelmo_main with the arguments, the document's name among them.
 */
#include "pelmo.h"

int main(int argc, char** argv) { return pelmo_main(argc, argv); }
