/*
 * Runs the four registrations in turn; each fills different kernel rows.
 */
#include "gfx/kernels/special/special_kernels.h"

void RegisterSpecialKernels() {
  RegisterChannelKernels();
  RegisterCoverageKernels();
  RegisterGreyKernels();
  RegisterLutKernels();
}
