#include "cli.h"

void registerCatalogueDownloadCommands(CliRegistry &) {}
