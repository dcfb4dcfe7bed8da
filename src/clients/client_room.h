// A client room: everything the program knows about one AI client in one place — where it is
// installed (detection), which files it owns and how they are edited (injection), where its
// image skill is mounted, how it is started and stopped, and how its configuration is checked.
// The shared drivers (the detection pass, the injection command, the skill commands, launch and
// stop, the configuration check) ask the registry for the room of a client id. Adding a client
// adds one room (src/clients/<id>/) to the registry, plus its icon and texts on the page.
// What most rooms do alike is done here by default: injection resolves the plan's text models
// and the check reads from the home folder, so a room writes and reads only its own files; a
// desktop app's room (DesktopAppRoom) also gets the desktop launch, the stop by process names
// and the single-root skill mount from its data.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/detector.h"
#include "clients/injector_utils.h"
#include "common/result.h"
#include "platform/os.h"

namespace clients::rooms {

namespace fs = std::filesystem;

using Steps = std::vector<std::string>;
using injector_utils::InjectedModelItem;

// What injection is asked to write. `gateway_url` is already the effective gateway (the local
// gateway when none or the blocked host was given); `models` is the plan's list as given.
struct InjectionRequest {
  std::string gateway_url;
  std::string api_key;
  std::optional<std::string> brand_id;
  std::optional<std::string> brand_name;
  std::optional<std::vector<InjectedModelItem>> models;
};

// What a client's files hold now, as read by its room for the configuration check.
struct ConfigReading {
  fs::path path;                  // the file that was read
  bool ours = false;              // our settings are there
  bool active = true;             // and they are the ones the client uses
  std::string gateway;            // the gateway the client is pointed at, as written
  std::vector<std::string> keys;  // every key value the client may use
};

class ClientRoom {
 public:
  virtual ~ClientRoom() = default;

  virtual std::string_view id() const = 0;
  virtual std::string_view name() const = 0;
  // Whether the drivers' client id names this room (a client may keep an older name).
  virtual bool answers_to(std::string_view client_id) const { return client_id == id(); }

  // --- where it is installed --------------------------------------------------------------
  // The detection record, from the custom path (when given) and the pass's one discovery snapshot.
  virtual detector::DetectedClientInfo detect(const std::optional<std::string>& custom_path,
                                              const platform::DiscoverySnapshot& snapshot) const = 0;

  // --- the files it owns ------------------------------------------------------------------
  // By default the plan's text models are resolved (the fallback list when it names none; a
  // plan of image models alone is refused) and handed to write_configuration.
  virtual vornic::Result<Steps> inject(const InjectionRequest& request) const;

  // --- its image skill --------------------------------------------------------------------
  // The folders the client loads skills from, in the order they are checked.
  virtual std::vector<fs::path> skill_roots(const fs::path& home) const = 0;
  virtual vornic::Result<Steps> mount_skill(std::string_view gateway_url, std::string_view api_key,
                                            const std::optional<std::string>& default_text_model) const = 0;
  virtual vornic::Result<Steps> restore_skill() const = 0;

  // --- starting and stopping --------------------------------------------------------------
  // Answers how it was started.
  virtual vornic::Result<std::string> launch(const std::optional<std::string>& custom_path) const = 0;
  // True when one of its processes was running before the stop.
  virtual bool stop() const = 0;
  // Whether a launch target "<scheme>://..." is one of the client's own links.
  virtual bool owns_link_scheme(std::string_view scheme) const { return scheme == id(); }
  // A known install location that exists, to start from when detection found none or the
  // detected target vanished; none by default.
  virtual std::optional<fs::path> fallback_install_path() const { return std::nullopt; }
  // The link that starts the client when no file does (for example "codex://"); none by default.
  virtual std::optional<std::string> fallback_link() const { return std::nullopt; }
  // The program name asked for when looking for its running executable; none when not asked.
  virtual std::optional<std::string> running_probe_name() const { return std::nullopt; }

  // --- its configuration check ------------------------------------------------------------
  // By default read_configuration_in the person's home folder, for the brand's provider id.
  virtual vornic::Result<ConfigReading> read_configuration(const std::optional<std::string>& brand_id) const;
  // The gateway in the form this client's files hold it (some clients add the API path
  // themselves); compared with what read_configuration found.
  virtual std::string gateway_form(std::string_view effective_gateway) const { return std::string(effective_gateway); }

 protected:
  // The client's files written for the request, with the plan's text models (never empty).
  virtual vornic::Result<Steps> write_configuration(const InjectionRequest& request,
                                                    const std::vector<InjectedModelItem>& text_models) const = 0;
  // What the client's files under `home` hold, our settings looked up under `provider`.
  virtual ConfigReading read_configuration_in(const fs::path& home, const std::string& provider) const = 0;
};

// A desktop app's room: started by the shared desktop launch (the custom or detected program,
// a known install location, or the app's link) and stopped by its process names; its image
// skill, by default, goes into its first skill root. The app's data:
struct DesktopApp {
  std::string_view id{};
  std::string_view name{};
  // Its detector, from the custom path and the pass's running processes and shortcuts; none for
  // a room that overrides detect.
  detector::DetectedClientInfo (*detector)(const std::optional<std::string>& custom_path,
                                           const detector::ProcessList& processes,
                                           const detector::ShortcutList& shortcuts) = nullptr;
  std::vector<std::string> process_names{};  // the executables a stop ends
  std::string process_pattern{};             // and the name pattern it ends them by ("hermes*")
  std::string probe_name{};                  // the program name asked for to find it running
  std::string_view skill_label{};            // the app as the default skill steps name it
};

class DesktopAppRoom : public ClientRoom {
 public:
  explicit DesktopAppRoom(DesktopApp app) : app_(std::move(app)) {}

  std::string_view id() const override { return app_.id; }
  std::string_view name() const override { return app_.name; }

  detector::DetectedClientInfo detect(const std::optional<std::string>& custom_path,
                                      const platform::DiscoverySnapshot& snapshot) const override;

  // The skill written into the first skill root (the older folder removed there); a failed
  // write fails the mount. The restore removes both folders.
  vornic::Result<Steps> mount_skill(std::string_view gateway_url, std::string_view api_key,
                                    const std::optional<std::string>& default_text_model) const override;
  vornic::Result<Steps> restore_skill() const override;

  vornic::Result<std::string> launch(const std::optional<std::string>& custom_path) const override;
  bool stop() const override;
  std::optional<std::string> running_probe_name() const override { return app_.probe_name; }

 private:
  DesktopApp app_;
};

// The rooms, in reporting order.
const std::vector<const ClientRoom*>& all_rooms();

// The room of a client id, or nullptr.
const ClientRoom* find_room(std::string_view client_id);

}  // namespace clients::rooms
