/*
 * Routes numbered messages from script threads and loaded libraries to handlers on the GUI thread.
 * SendGatewayMessage hands a message to the sender bound to its number, or else passes it through
 * DeliverGatewayMessage to the frame window, where GatewayWindowProc looks up the back end. The
 * table entries are atomic, so binding one does not race with a thread that is looking it up.
 * InstallGateway does nothing until the frame window exists.
 */
#include "core/gateway.h"


#include <atomic>

#include "core/app_state.h"
#include "core/config.h"
#include "platform/arena.h"
#include "platform/process.h"

namespace {

// Both tables are indexed by msg - kGatewayFirst: WM_USER + 100 is slot 0 and WM_USER + 210 is
// slot 110, which makes 111 slots with the gaps included.
constexpr uint32_t kGatewaySize = kGatewayLast - kGatewayFirst + 1;

std::atomic<GatewayBackend> g_backends[kGatewaySize];
std::atomic<GatewaySender> g_senders[kGatewaySize];
std::atomic<uint32_t> g_stopFlagAddr{0};

// The procedure GatewayWindowProc replaced, and the window it sits on.
WindowProc g_replaced = nullptr;
WindowId g_gatewayWindow = 0;

intptr_t HostInfoBackend(uintptr_t wParam, intptr_t) {
  return FillHostInfo(reinterpret_cast<HostInfoBlock*>(wParam));
}

}  // namespace

bool IsGatewayMessage(uint32_t msg) {
  if (msg < kGatewayFirst || msg > kGatewayLast) return false;
  uint32_t n = msg - WM_USER;
  // Numbers in the gaps, such as WM_USER + 115, must be refused so that they go on to the replaced
  // procedure. The run from 180 to 192 joins the movie messages to the three input ones.
  return (n >= 100 && n <= 110) || (n >= 120 && n <= 130) || (n >= 140 && n <= 171) ||
         (n >= 180 && n <= 192) || n == 200 || n == 210;
}

bool SetGatewayBackend(uint32_t msg, GatewayBackend backend) {
  // GatewayWindowProc answers the host information request before it looks at the table, so a back
  // end bound to it would never run.
  if (!IsGatewayMessage(msg) || msg == WMU_GET_HOST_INFO) return false;
  g_backends[msg - kGatewayFirst].store(backend);
  return true;
}

bool SetGatewaySender(uint32_t msg, GatewaySender sender) {
  if (!IsGatewayMessage(msg) || msg == WMU_GET_HOST_INFO) return false;
  g_senders[msg - kGatewayFirst].store(sender);
  return true;
}

intptr_t GatewayWindowProc(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!IsGatewayMessage(msg)) return CallPreviousProc(g_replaced, window, msg, wParam, lParam);
  if (msg == WMU_GET_HOST_INFO) return HostInfoBackend(wParam, lParam);
  GatewayBackend backend = g_backends[msg - kGatewayFirst].load();
  return backend ? backend(wParam, lParam) : 0;
}

void InstallGateway() {
  WindowId frame = g_appState.frameWindow;
  // Installing twice would store GatewayWindowProc itself in g_replaced, and a message it does not
  // serve would then call it without end.
  if (!frame || g_gatewayWindow) return;
  g_replaced = SubclassWindow(frame, GatewayWindowProc);
  g_gatewayWindow = frame;
}

void RemoveGateway() {
  if (!g_gatewayWindow) return;
  SubclassWindow(g_gatewayWindow, g_replaced);
  g_gatewayWindow = 0;
  g_replaced = nullptr;
}

intptr_t SendGatewayMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (IsGatewayMessage(msg))
    if (GatewaySender sender = g_senders[msg - kGatewayFirst].load()) return sender(msg, wParam, lParam);
  return DeliverGatewayMessage(msg, wParam, lParam);
}

intptr_t DeliverGatewayMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  WindowId frame = g_appState.frameWindow;
  if (!frame) return 0;
  return SendGuiMessage(frame, msg, wParam, lParam);
}

void SetHostStopFlagAddr(uint32_t addr) { g_stopFlagAddr.store(addr); }

intptr_t FillHostInfo(HostInfoBlock* block) {
  if (!block) return 0;
  block->stopFlagAddr = g_stopFlagAddr.load();
  block->focusRunAddr = g_appState.focusRunAddr;
  // The closest thing to a module instance here is the process itself.
  block->instance = CurrentProcessId();
  block->frameWindow = g_appState.frameWindow;
  block->screenWidth = static_cast<uint32_t>(g_config.screenWidth);
  block->screenHeight = static_cast<uint32_t>(g_config.screenHeight);
  block->screenDepth = static_cast<uint32_t>(g_config.screenDepth);
  return 0;
}

extern "C" __attribute__((visibility("default"), used)) intptr_t kelp_send_host_message(uint32_t msg,
                                                                                        uintptr_t wParam,
                                                                                        intptr_t lParam) {
  return SendGatewayMessage(msg, wParam, lParam);
}

extern "C" __attribute__((visibility("default"), used)) void* kelp_script_memory_base() {
  return arena::Base();
}
