// The launcher's chief header: the shared state, configuration, run log, crash handler, main window and
// entry routine.
#pragma once

#include "launcher/core/config.h"
#include "launcher/core/entry.h"
#include "launcher/core/frame_window.h"
#include "launcher/core/mini_dumper.h"
#include "launcher/core/my_thread.h"
#include "launcher/core/run_log.h"
#include "launcher/core/shared_state.h"
#include "launcher/serverlist/server_list.h"
#include "launcher/update/update_engine.h"
