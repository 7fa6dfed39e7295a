// qvox32: the interpreter program (see job/program.h).
#include "job/program.h"

int main(int argc, char** argv) { return job::runProgram(argc, argv); }
