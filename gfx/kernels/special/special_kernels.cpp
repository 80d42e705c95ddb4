#include "gfx/kernels/special/special_kernels.h"

void RegisterSpecialKernels() {
  RegisterCoverageKernels();
  RegisterLutKernels();
}
