// The runtime's full subsystem table: every subsystem library of the program,
// in start-up order. Tests that link fewer libraries build a shorter table.
#pragma once

#include "app/subsystem.h"

SubsystemTable FullSubsystemTable();
