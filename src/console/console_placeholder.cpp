// Replaced by the Telnet engine.
