// The GUI thread's message queue and window procedures.
//
// The GUI thread is the main thread. Any thread may post a message (queued,
// no result) or send one (synchronous: the sender waits until the GUI thread
// has run the window's procedure and gets its result). The GUI thread serves
// sends in its loop, while it waits for other threads (WaitServingSends) and
// while a message box is open; a send from the GUI thread to itself runs the
// procedure directly. A window's procedure can be replaced by another that
// passes what it does not handle on to the previous one (CallPreviousProc),
// the way subclassing chains procedures.
#pragma once

#include <cstdint>
#include <functional>

using WindowId = uint32_t;  // 0: no window
using WindowProc = intptr_t (*)(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

constexpr uint32_t WM_USER = 0x0400;

struct QueuedMessage {
  WindowId window;
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
};

// Marks the calling thread as the GUI thread.
void InitGuiThread();
bool IsGuiThread();

// Window records: an id with a chain of procedures.
WindowId CreateWindowRecord(WindowProc proc);
void DestroyWindowRecord(WindowId window);
// Installs proc as the window's procedure; returns the previous one.
WindowProc SubclassWindow(WindowId window, WindowProc proc);
intptr_t CallPreviousProc(WindowProc previous, WindowId window, uint32_t msg, uintptr_t wParam,
                          intptr_t lParam);

// Synchronous send from any thread. Returns the procedure's result, or 0 when
// the window does not exist or the queue is shut down.
intptr_t SendGuiMessage(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Queued post from any thread. Returns false when the window does not exist.
bool PostGuiMessage(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Posts the quit message that ends the GUI loop with this exit code.
void PostQuitMessage(int exitCode);

// GUI thread: waits for the next posted message (serving sends and platform
// events meanwhile). Returns false when the quit message arrives; *exitCode
// gets its code.
bool GetGuiMessage(QueuedMessage* out, int* exitCode);
// Runs a posted message through its window's procedure.
intptr_t DispatchGuiMessage(const QueuedMessage& m);
// GUI thread: runs every send that is waiting now.
void ServePendingSends();
// Waits until done() is true. On the GUI thread it serves sends meanwhile, so
// a thread that sends to the GUI thread while the GUI thread waits for it
// cannot deadlock. Checks done() at least every millisecond.
void WaitServingSends(const std::function<bool()>& done);

// Platform event pump: the window backend installs a function that drains the
// platform's pending events (turning them into posts or direct procedure
// calls). GetGuiMessage calls it on every round and, while a pump is set,
// wakes at least every couple of milliseconds to call it again.
using GuiEventPump = void (*)();
void SetGuiEventPump(GuiEventPump pump);

// Wakes a GetGuiMessage that is waiting (e.g. after a platform event arrived
// from another thread).
void WakeGuiThread();

// Ends the queue at shutdown: every waiting and later send from another thread
// returns 0 at once, posts are refused. A send from the GUI thread itself still
// runs directly.
void ShutdownGuiQueue();
// Undoes ShutdownGuiQueue and clears every queue and window record (tests).
void ResetGuiQueue();

// Runs fn on the GUI thread and returns its result: directly on the GUI
// thread, otherwise by a send (0 when the queue is shut down).
intptr_t RunOnGuiThread(const std::function<intptr_t()>& fn);
