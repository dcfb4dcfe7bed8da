// Top-level scalar keys of a YAML configuration file (Hermes' config.yaml) set in place.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace clients::yaml_edit {

// `text` with each top-level key of `values` (key, value already written as a YAML scalar) set:
// an existing key's value (the rest of its line and the indented lines under it) is replaced
// where it stands, a missing key is added at the end; every other byte stays. Only a document
// whose top level is a block mapping is edited; anything else (a list, flow style at the top,
// several documents, a duplicate top-level key, a tab where indentation belongs) fails with the
// reason, and the caller leaves the file alone.
vornic::Result<std::string> set_top_level_scalars(std::string_view text,
                                                  const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace clients::yaml_edit
