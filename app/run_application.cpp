#include "app/config.h"

int RunApplication(int argc, char** argv) {
  SetDefaultConfiguration();
  return 0;
}
