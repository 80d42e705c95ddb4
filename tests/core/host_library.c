/* A shared library as a game would load it: it asks the host for its
   information block through the exported entry point, and reads the focus
   run flag through the script memory base. */
#include <stdint.h>

intptr_t kelp_send_host_message(uint32_t msg, uintptr_t wParam, intptr_t lParam);
void* kelp_script_memory_base(void);

#define WMU_GET_HOST_INFO (0x0400 + 210)

int32_t host_screen_width(void) {
  uint32_t block[7] = {0};
  if (kelp_send_host_message(WMU_GET_HOST_INFO, (uintptr_t)block, 0) != 0) return -1;
  return (int32_t)block[4];
}

int32_t host_focus_run(void) {
  uint32_t block[7] = {0};
  kelp_send_host_message(WMU_GET_HOST_INFO, (uintptr_t)block, 0);
  if (!block[1]) return -1;
  return *(int32_t*)((char*)kelp_script_memory_base() + block[1]);
}
