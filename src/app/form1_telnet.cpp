// Telnet tab: the console on the receiver.
#include "form1.h"
#include "ui_form1.h"

void TForm1::connectTelnet() {}
