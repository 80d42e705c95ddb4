// Reports recorded instead of shown: a test program linked with
// test_report_capture gets this ReportError in place of the error box.
#pragma once

#include <string>
#include <vector>

// Every ReportError text since the last call, oldest first.
std::vector<std::string> TakeReports();
