// The desktop shell's core layer (Qt Core only, no widgets): the engine wrapper with its
// console streams and its document interface, the command history, the settings model, the
// modal panels it asks through, the commands it writes for help links and look-for, and the
// scripting commands. The widgets layer (shell/ui/ui.h)
// builds on this header alone.
#pragma once

#include "shell/core/command_history.h"
#include "shell/core/command_text.h"
#include "shell/core/console_output.h"
#include "shell/core/engine_documents.h"
#include "shell/core/engine_wrapper.h"
#include "shell/core/preferences.h"
#include "shell/core/recent_documents.h"
#include "shell/core/scripting_commands.h"
#include "shell/core/shell_panels.h"
