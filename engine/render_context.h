// The engine's one render context: zero at program start, passed by address as the first
// argument of the render-backend calls that the engine and the game make.
#pragma once

#include "engine/renderer_api/renderer_api.h"

extern Renderer renderContext;
