// Permission checks as an ordinary user, also when the tests run as root
// (where every file may be written): the checks run in a forked child that
// has dropped to the unprivileged user and group 65534.
#pragma once

#include <functional>
#include <string>

// Runs body in a child process as an ordinary user: under root the child
// first gives folder to user 65534 (the folder only, not what it holds) and
// drops to that user and group; under any other user it runs as that user.
// body returns what went wrong, "" when nothing did. The result is body's, or
// a line telling how the child failed to run it.
std::string RunAsOrdinaryUser(const std::string& folder, const std::function<std::string()>& body);
