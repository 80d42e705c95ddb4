// Channel, alpha transfer, coverage, grey and lookup-table rows of the
// kernel tables.
#pragma once

#include "gfx/blit/kernel_tables.h"

// Fills the rows of the Stretch, Rotate and Bilinear tables that this
// library draws: 22 (channel copy), 23 (alpha transfer), 24 (coverage
// fill: an 8-bit plane's bytes as coverage of the tint colour), 25 (grey
// tint: the luminance moved toward the tint colour, drawn by source
// alpha), 27 and 28 (the lookup-table blends without and with source
// alpha). Called once at start-up, after RegisterBasicKernels.
void RegisterSpecialKernels();

// The rows, one file each (RegisterSpecialKernels calls them all).
void RegisterChannelKernels();
void RegisterCoverageKernels();
void RegisterGreyKernels();
void RegisterLutKernels();
