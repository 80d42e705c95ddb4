// The filter builtins: smooth, blur, gradation, mosaic, noise, slice,
// scroll, tiled, fire and monotone.
#pragma once

void RegisterFilterBuiltins();
