#pragma once
// The program from start to exit: builds every service in order, runs the UI loop with the main
// window, then saves every file and stops the threads in order. Returns the exit code: 0 after a
// normal end, 1 after a start-up error (reported on stderr as "Error: ...").
namespace nv::shell {

int run(int argc, char** argv);

}  // namespace nv::shell
