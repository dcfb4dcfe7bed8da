#include "clients/commands.h"

namespace clients::commands {

// Placeholder until the module's commands land.
void register_process_commands(CommandTable&) {}

}  // namespace clients::commands
