#include "cli.h"

void registerXmlCommands(CliRegistry &) {}
