// The window kit: skinned windows drawn from layouts in the skin archive.
//
// Windows, paint managers and controls belong to the UI thread (the thread that chose the backend).
// The one operation any thread may call is Post(), which runs a closure on the UI thread. Messages carry
// Windows message numbers and values on every platform, so that a window's HandleMessage reads the same
// everywhere; the backend turns native events into them. Texts are UTF-8.
//
// This header gathers the kit's parts: geometry.h, messages.h, controls.h, resources.h and window.h.
#pragma once

#include "kit/controls.h"
#include "kit/geometry.h"
#include "kit/messages.h"
#include "kit/resources.h"
#include "kit/window.h"
