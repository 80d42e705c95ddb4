// The sprite, hit-area and dirty-rectangle builtins.
#pragma once

// Binds the sp_, hit_ and drt_ rows and makes the sprite release and start
// the RESET_SPRITES and INIT_SPRITES steps of the runtime.
void RegisterSpriteBuiltins();
