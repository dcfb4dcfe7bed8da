/*
 * Gives rooms their shared default behaviour and keeps the registry in which they are found. A
 * driver gets a room from find_room or all_rooms and calls its virtual methods; the defaults here
 * do the common preparation, then hand over to the room's own write_configuration or
 * read_configuration_in, or to the shared skill and process helpers.
 */
#include "clients/client_room.h"

#include "clients/claude/claude_desktop_room.h"
#include "clients/claude_code/claude_code_room.h"
#include "clients/clawbot/clawbot_room.h"
#include "clients/codex/codex_room.h"
#include "clients/hermes/hermes_room.h"
#include "clients/injector.h"
#include "clients/injector_skills.h"
#include "clients/opencode/opencode_room.h"
#include "clients/process_manager.h"

namespace clients::rooms {

// --- what most rooms do alike --------------------------------------------------------------

vornic::Result<Steps> ClientRoom::inject(const InjectionRequest& request) const {
  // A refused model list returns here, before write_configuration runs, so no client file has been
  // touched.
  auto text_models = injector_utils::resolve_text_models(request.models);
  if (!text_models) return text_models.failure();
  return write_configuration(request, *text_models);
}

vornic::Result<ConfigReading> ClientRoom::read_configuration(const std::optional<std::string>& brand_id) const {
  auto home = injector_utils::home_dir();
  if (!home) return home.failure();
  // The id comes from the same provider_id_for the Codex and OpenClaw writers use, so the lookup
  // finds the key they wrote.
  return read_configuration_in(*home, injector::provider_id_for(brand_id));
}

detector::DetectedClientInfo DesktopAppRoom::detect(const std::optional<std::string>& custom_path,
                                                   const platform::DiscoverySnapshot& snapshot) const {
  // With no detector the record carries just the id and name, so the client is still reported.
  if (app_.detector != nullptr) return app_.detector(custom_path, snapshot.processes, snapshot.shortcuts);
  detector::DetectedClientInfo nothing_found;
  nothing_found.id = app_.id;
  nothing_found.name = app_.name;
  return nothing_found;
}

vornic::Result<Steps> DesktopAppRoom::mount_skill(std::string_view gateway_url, std::string_view api_key,
                                                  const std::optional<std::string>&) const {
  auto home = injector_utils::home_dir();
  if (!home) return home.failure();
  // front() requires skill_roots to return at least one folder. The default text model is not used
  // here.
  return injector_skills::mount_single(skill_roots(*home).front(), gateway_url, api_key,
                                       "已写入 " + std::string(app_.skill_label) + " 技能: ");
}

vornic::Result<Steps> DesktopAppRoom::restore_skill() const {
  auto home = injector_utils::home_dir();
  if (!home) return home.failure();
  return injector_skills::restore_single(skill_roots(*home).front(), "已移除 " + std::string(app_.skill_label) + " 技能");
}

vornic::Result<std::string> DesktopAppRoom::launch(const std::optional<std::string>& custom_path) const {
  return process_manager::launch_desktop_client(std::string(app_.id), custom_path);
}

bool DesktopAppRoom::stop() const { return process_manager::stop_processes(app_.process_names, app_.process_pattern); }

// --- the registry ---------------------------------------------------------------------------

const std::vector<const ClientRoom*>& all_rooms() {
  // Building the list on first use means each room is constructed when asked for, whatever the
  // order in which source files are initialised.
  static const std::vector<const ClientRoom*> rooms = {&codex::room(),  &claude_desktop::room(), &opencode::room(),
                                                        &hermes::room(), &clawbot::room(),        &claude_code::room()};
  return rooms;
}

const ClientRoom* find_room(std::string_view client_id) {
  for (const ClientRoom* room : all_rooms()) {
    // The first room that accepts the id wins, so two rooms must not answer to the same one.
    if (room->answers_to(client_id)) return room;
  }
  return nullptr;
}

}  // namespace clients::rooms
