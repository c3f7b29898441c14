// The publishers the posting engine's host hands the engine: real Posters on the accounts'
// Chrome profiles.
#pragma once

#include "browser/poster_iface.hpp"

namespace browser {

// Builds a Poster (no browser yet) for a profile, a log callback and the hidden flag.
PosterFactory make_poster_factory();

}  // namespace browser
