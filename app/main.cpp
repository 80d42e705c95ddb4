// The executable is thin: everything lives in the libraries. It hands the
// shell the table of every subsystem and runs it.
#include "app/subsystem_table.h"

int RunApplication(int argc, char** argv);

int main(int argc, char** argv) {
  InstallSubsystems(FullSubsystemTable());
  return RunApplication(argc, argv);
}
