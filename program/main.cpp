// korva-qzs: the installer's program, as it ships.
#include "program/program.h"

int main(int argc, char** argv) {
    return qzs::program::RunProgram(argc, argv, {});
}
