// Replaced by the catalogue engine.
