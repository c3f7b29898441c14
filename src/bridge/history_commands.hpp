// The history view's commands: the latest rows of the history file, putting failed files
// back so that the next run tries them again, and the two answers to a post left
// unconfirmed ("It was posted", "Post again").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/json.hpp"
#include "bridge/api_context.hpp"
#include "engine/engine.hpp"

namespace bridge {

// The history file the engine writes.
std::filesystem::path history_file(const engine::Engine& engine);

class HistoryCommands {
  public:
    HistoryCommands(ApiContext& ctx, engine::Engine& engine) : ctx_(ctx), engine_(engine) {}

    Json history(const Json& limit);
    Json retry_failed(const Json& scope);
    // A file marked unconfirmed (Share pressed, no confirmation): "It was posted" settles it
    // as a success; "Post again" clears the mark so the next run posts it.
    Json settle_unconfirmed(const std::string& page_id, const std::string& kind,
                            const std::string& file);
    Json clear_unconfirmed(const std::string& page_id, const std::string& kind,
                           const std::string& file);
    // Every file marked unconfirmed, page by page in configuration order: {page_id, page,
    // account, kind, file}.
    Json unconfirmed_files();

  private:
    void log(std::string_view msg) { ctx_.log.log(msg); }

    ApiContext& ctx_;
    engine::Engine& engine_;
};

}  // namespace bridge
