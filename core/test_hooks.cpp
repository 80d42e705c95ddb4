/*
 * Turns environment variables into one global record that GetTestHooks hands out by reference.
 * LoadTestHooks starts from an empty record, gathers timed events from three variables into one
 * list, sorts it, then reads the rest. A focus, disc or report entry that lacks its separator is
 * dropped without a message.
 */
#include "core/test_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

TestHooks g_hooks;

std::vector<std::string> Split(const char* text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = text;; ++p) {
    // The terminator counts as one more separator, so the last item is kept; empty items vanish,
    // and "300,,600" gives two.
    if (*p == sep || !*p) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (!*p) break;
    } else {
      cur += *p;
    }
  }
  return out;
}

uint32_t ParseMs(const std::string& s) { return static_cast<uint32_t>(strtoul(s.c_str(), nullptr, 10)); }

}  // namespace

void LoadTestHooks() {
  g_hooks = TestHooks{};
  if (const char* focus = getenv("KELP_TEST_FOCUS")) {
    for (const std::string& item : Split(focus, ',')) {
      size_t at = item.find('@');
      if (at == std::string::npos) continue;
      std::string what = item.substr(0, at);
      if (what == "out" || what == "in")
        g_hooks.events.push_back({ParseMs(item.substr(at + 1)), what == "out" ? TEST_EVENT_FOCUS_OUT : TEST_EVENT_FOCUS_IN});
    }
  }
  if (const char* close = getenv("KELP_TEST_CLOSE_AFTER_MS"))
    for (const std::string& t : Split(close, ',')) g_hooks.events.push_back({ParseMs(t), TEST_EVENT_CLOSE});
  // An empty value is ignored here, since it would parse to 0 and quit at the start.
  if (const char* quit = getenv("KELP_TEST_QUIT_AFTER_MS"); quit && *quit)
    g_hooks.events.push_back({ParseMs(quit), TEST_EVENT_QUIT});
  // Events with equal times keep the order they were added in: focus, close, quit.
  std::stable_sort(g_hooks.events.begin(), g_hooks.events.end(),
                   [](const TestTimedEvent& a, const TestTimedEvent& b) { return a.atMs < b.atMs; });
  if (const char* offset = getenv("KELP_TEST_CLOCK_OFFSET_MS")) g_hooks.clockOffsetMs = strtoll(offset, nullptr, 10);
  if (const char* disc = getenv("KELP_TEST_DATA_DISC")) {
    const char* eq = strchr(disc, '=');
    if (eq) {
      // The first '=' divides the two, so the folder may contain another but the label may not.
      g_hooks.dataDiscLabel.assign(disc, eq);
      g_hooks.dataDiscFolder = eq + 1;
    }
  }
  if (const char* reports = getenv("KELP_TEST_REPORT")) {
    for (const std::string& item : Split(reports, ',')) {
      size_t colon = item.find(':');
      if (colon == std::string::npos) continue;
      g_hooks.reports.push_back({atoi(item.substr(0, colon).c_str()), item.substr(colon + 1)});
    }
  }
  if (const char* log = getenv("KELP_TEST_LOG")) g_hooks.logLines = Split(log, '|');
}

const TestHooks& GetTestHooks() { return g_hooks; }
