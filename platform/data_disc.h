// Finding a mounted data disc by its volume label.
#pragma once

#include <string>

// The mount folder (ending in "/") of the first mounted optical disc
// (ISO 9660 or UDF) whose volume label equals label exactly, or "" when there
// is none. testLabel/testFolder, when testLabel is not empty, stand for one
// more disc that is mounted at testFolder (tests point the lookup at a folder).
std::string FindMountedDisc(const std::string& label, const std::string& testLabel,
                            const std::string& testFolder);
