/*
 * Hands the arguments to process_main, whose result becomes the exit status.
 */
#include "entry.hpp"

int main(int argc, char** argv) { return quorvel::process_main(argc, argv); }
