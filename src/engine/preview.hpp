// The queue preview: what the next posting run would post, page by page and kind by kind,
// worked out from the same plan, order, captions and slots as the run itself, without a
// browser and without changing any file.
#pragma once

#include <optional>
#include <string>

#include "app/clock.hpp"
#include "app/json.hpp"
#include "engine/engine.hpp"
#include "engine/slot_book.hpp"

namespace engine {

// The preview of every page the run would visit (or of the one page `page_id`), from the
// configuration document `cfg` at `now`. Each page lists its kinds in posting order, each
// kind its items in the order they would be posted, with file name, path, thumbnail,
// caption, schedule slot (the random minutes as a range), pre-flight verdict and reason,
// and what the Drive top-up would still fetch. A page whose account is logged out or marked
// dead says so in "skipped". Returns {"ok": false, "reason"} for an unknown page id.
// Scheduled kinds take only the slots `book` leaves free (see plan_kind).
app::Json preview_run(const app::Json& cfg, const std::optional<std::string>& page_id,
                      const app::LocalDateTime& now, const PreflightFn& preflight,
                      const SlotBook* book = nullptr);

}  // namespace engine
