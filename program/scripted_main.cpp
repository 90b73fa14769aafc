// korva-qzs-scripted: the program as the end-to-end test drives it, built with the tests only so
// that the shipped program carries no test hook.
#include "program/program.h"
#include "program/scripted_exit.h"

int main(int argc, char** argv) {
    qzs::app::ui::ScriptedExit script;
    return qzs::program::RunProgram(argc, argv, script.overrides());
}
