// Error reports of the network session that never make the network thread
// wait. The error box is modal and belongs to the GUI thread, and shutdown
// waits for the network thread, so that thread only leaves its texts here;
// a reporter thread of its own shows them one box at a time through
// ReportError. A text that comes again while its box is open (a remote host
// reconnecting over and over to a full server) opens no second box: a line
// with the count so far goes to standard error and Debug Output instead,
// written by a second thread. A text that comes again while it still waits
// for its box only adds to its count.
#pragma once

// Any thread; never blocks on the box. text is code page 932 and is kept
// as a copy (at most 255 bytes).
void QueueNetReport(const char* text);
// Tests: waits up to timeoutMs until no report waits or is being shown and
// every repeat line is written. Returns whether that happened.
bool WaitNetReportsShown(int timeoutMs);
