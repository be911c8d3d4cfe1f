#include "cli.h"

void registerTelnetCommands(CliRegistry &) {}
