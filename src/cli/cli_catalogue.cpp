#include "cli.h"

void registerCatalogueCommands(CliRegistry &) {}
