/*
 * Defines the global configuration and fills it with its defaults.
 */
#include "app/config.h"

#include <cstring>

Configuration g_config;

void SetDefaultConfiguration() {
  // Must come first: it zeroes the whole structure, so settings not assigned below, such as
  // debugMode and resize, start as off.
  memset(&g_config, 0, sizeof g_config);
  g_config.inheritance = 1;
  g_config.error = 1;
  g_config.restoreBounds = 1;
  g_config.screenWidth = 1280;
  g_config.screenHeight = 720;
  g_config.screenDepth = 24;
  g_config.fixedAspectRatio = 1;
  g_config.smoothing = 1;
  g_config.mmx = 1;
  g_config.multiThreading = 1;
  g_config.direct3D = 1;
  g_config.directSound = 1;
  g_config.globalFocus = 1;
  g_config.globalSound = 1;
  g_config.confirmation = 1;
  g_config.stackSize = 262144;
  g_config.heapSize = 8388608;
}
