/*
 * Creates the application object, then returns the repair program's result.
 */
#include "uGuard.h"
#include "uRepairApp.h"

int main(int argc, char** argv) {
  tolvenik::desktop::TGuardedApplication app(argc, argv);
  return tolvenik::repair::RunRepairProgram(tolvenik::repair::UserRepairEnvironment());
}
