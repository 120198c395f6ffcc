// The backend libraries Fernhold and Sorrelin are their backend's static library linked whole;
// the backend's definitions carry their own export marks. This file only gives the linker a
// translation unit of the library's own.
#include "engine/renderer_api/renderer_api.h"
