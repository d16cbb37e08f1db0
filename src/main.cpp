/*
 * Passes the command line to run_program, whose result becomes the exit status.
 */
#include "entry/startup.h"

int main(int argc, char** argv) {
    return fh::run_program(argc, argv);
}
