// zett's job; zett.cpp holds it.
#pragma once

int zett_main(int argc, char** argv);
