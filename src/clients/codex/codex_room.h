// OpenAI Codex's desktop app: configured by ~/.codex/config.toml, auth.json and the brand's model
// catalog next to them; its image skill under ~/.codex/skills, declared in config.toml; started
// from its install path, a known location or its own "codex://" link. Its state maintenance
// (quick settings, the session repair, the catalog switch) is in codex_state.h.
#pragma once

#include "clients/client_room.h"

namespace clients::codex {

inline constexpr const char* kId = "codex";

const rooms::ClientRoom& room();

}  // namespace clients::codex
