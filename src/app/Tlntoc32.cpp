/*
 * Runs the shared program with TocVariant and returns its exit code.
 */
#include "app/program.h"
#include "variants/variant.h"

int main(int argc, char* argv[]) {
    return kx7::runProgram(argc, argv, kx7::TocVariant());
}
