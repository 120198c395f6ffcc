/*
 * Gives the shared context static storage, hence its zeroed start.
 */
#include "engine/render_context.h"

Renderer renderContext;
