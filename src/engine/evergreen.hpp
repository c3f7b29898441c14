// Evergreen queues: when a kind's folder has nothing new, files of its "_uploaded" folder
// whose last post is old enough are posted again. When a file was last posted comes from
// the history file.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "engine/schedule.hpp"

namespace engine {

// For the plan's page (by account and page name) and kind: each file name with the
// `datetime` of its newest "success" row. Empty when the history file is missing.
std::map<std::string, std::string> last_posted_files(const std::filesystem::path& history_file,
                                                     const KindPlan& plan);

}  // namespace engine
