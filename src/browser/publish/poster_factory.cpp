/*
 * Wraps the construction of a Poster in a captureless lambda; each call returns a new, uniquely
 * owned object.
 */
#include "browser/publish/poster_factory.hpp"

#include "browser/publish/poster.hpp"

namespace browser {

PosterFactory make_poster_factory() {
    return [](const std::string& profile, app::LogFn log, bool hidden) -> std::unique_ptr<IPoster> {
        return std::make_unique<Poster>(profile, std::move(log), hidden);
    };
}

}  // namespace browser
