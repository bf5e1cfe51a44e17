// A tool that reaches past the frame for the system layer.  It must not
// build: the test platform_out_of_reach expects the compiler to miss the
// header.
#include "platform.h"

int main() { return 0; }
