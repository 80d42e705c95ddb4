#pragma once

// Binds the gateway builtins, tells the gateway where ScriptStopFlag lives
// and plugs the gateway into the script runtime's start and reset.
void RegisterGateway();
