#include "clients/client_room.h"

#include "clients/claude/claude_desktop_room.h"
#include "clients/claude_code/claude_code_room.h"
#include "clients/clawbot/clawbot_room.h"
#include "clients/codex/codex_room.h"
#include "clients/hermes/hermes_room.h"
#include "clients/opencode/opencode_room.h"

namespace clients::rooms {

const std::vector<const ClientRoom*>& all_rooms() {
  static const std::vector<const ClientRoom*> rooms = {&codex::room(),  &claude_desktop::room(), &opencode::room(),
                                                        &hermes::room(), &clawbot::room(),        &claude_code::room()};
  return rooms;
}

const ClientRoom* find_room(std::string_view client_id) {
  for (const ClientRoom* room : all_rooms()) {
    if (room->answers_to(client_id)) return room;
  }
  return nullptr;
}

}  // namespace clients::rooms
