// Error reports of the network session that never make the network thread
// wait. The error box is modal and belongs to the GUI thread, and shutdown
// waits for the network thread, so that thread only leaves its texts here;
// a reporter thread of its own shows them one at a time through ReportError.
// A text already waiting or on screen is not queued again, so a burst of
// refused connections shows one box, not a pile.
#pragma once

// Any thread; never blocks on the box. text is code page 932 and is kept
// as a copy (at most 255 bytes).
void QueueNetReport(const char* text);
// Tests: waits up to timeoutMs until no report waits or is being shown.
// Returns whether that happened.
bool WaitNetReportsShown(int timeoutMs);
