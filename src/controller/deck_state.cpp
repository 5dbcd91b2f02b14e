#include "controller/deck_state.h"

// DeckState is header-only; this unit gives it its meta-object.
