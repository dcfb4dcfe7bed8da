#include "clients/commands.h"

namespace clients::commands {

// Placeholder until the module's commands land.
void register_codex_state_commands(CommandTable&) {}

}  // namespace clients::commands
