// The net_ builtins (net_open, net_close, net_send, net_recv, net_state)
// and the runtime reset's close of the network session.
#pragma once

// Binds the five builtins and registers NetClose as the reset's network
// step. Call at start-up, before the runtime starts.
void RegisterNetBuiltins();
