#include "app/shell/startup.h"

// The command line is not read.
int main(int argc, char** argv) { return nv::shell::run(argc, argv); }
