// Pages and presentation: the view page (what update shows) and the active
// page (where sprite drawing paints), the screen lock, and the start and end
// of the screen. The picture itself goes through platform/present.h; this
// file converts pages into its staging frame and starts it with the settings
// of [Screen] and [System].
//
// Page depths on screen: 32 bits copy each word; 24 bits copy the three
// colour bytes (the fourth byte of the frame keeps what it held); 16 bits
// widen Rgb555 as floor(c * 255 / 31) per channel; 8 bits through the
// ScreenPalette; 1- and 4-bit pages show nothing.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"
#include "platform/messages.h"

// vpage / apage: 1; an id above 1023 reports the range message and gives 0;
// an empty slot gives 0 silently. Only the id changes.
int SetViewPage(uint32_t id);
int SetActivePage(uint32_t id);
uint32_t GetViewPage();

// update: the rectangle (null: the whole page) of the view page shown.
// Renderer mode: the whole page when no rect was given or the presenter asks
// for a full upload (after a start, resize or device reset); otherwise the
// rect cut to the screen. Returns 1 when the picture reached the window; 0
// when the rect misses the screen, the upload failed (no view page, the rect
// misses the page, no presenter) or the frame could not be shown.
int PresentViewPage(const PlaneRect* rect);
// Copies the rectangle (cut to the plane and the screen; the whole plane
// when rect is null or a full upload is pending) into the staging frame and
// marks it for the next frame. 1 when something was written.
int UploadPlaneToTexture(const Plane* plane, const PlaneRect* rect);

// The screen lock: sprite drawing holds it while it paints the active page,
// so no page is uploaded or painted meanwhile. Recursive.
void LockScreen();
void UnlockScreen();

// Screen start at each run: palettes to the colour cube, both pages 0, plane
// 0 of [Screen] Width x Height x Depth (zero-filled). 1, or 0 when the plane
// can't be made.
int InitScreen();
// Destroys the two pages' planes and empties their slots. 1.
int ShutdownScreen();

// Presentation back ends, started by the shell on the GUI thread with its
// frame window: renderer ([System] Direct3D 1) or window-surface blit (0).
// Failures are reported and the run goes on without a picture. 1 when it
// started.
int StartRendererPresenter(WindowId window);
int StartSurfacePresenter(WindowId window);
// Stop the presenter that runs (either name stops either back end). 1.
int StopRendererPresenter();
int StopSurfacePresenter();
// GUI thread: window resized (not minimised): the next update covers the
// whole page. 0 when no presenter runs.
int ResetPresenterAfterResize();
// GUI thread: window exposed; draws the kept frame (renderer) or paints the
// live view page (surface).
void RepaintPresentedFrame();
// GUI thread: full-screen switch (the shell keeps AppState.fullScreen from
// the result and from PresentIsFullScreen()).
int SetRendererFullScreen(int on);
int SetSurfaceFullScreen(int on);

// vpage, apage, update; also makes InitScreen and ShutdownScreen the screen
// steps of the runtime start and reset. Call before InitScriptRuntime.
void RegisterPageBuiltins();
