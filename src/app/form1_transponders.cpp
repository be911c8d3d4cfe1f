// Transponders tab, lower half: the satellites.xml pane and the scrapers that fill it.
#include "form1.h"
#include "ui_form1.h"

void TForm1::connectTransponders() {}

QString TForm1::startupXml() { return QString(); }
