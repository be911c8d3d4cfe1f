// Transponders tab, upper half: the satellite catalogue.
#include "form1.h"
#include "ui_form1.h"

void TForm1::connectCatalogue() {}

QString TForm1::startupCatalogue()
{
    ui->CheckBox3->setChecked(true);
    return QString();
}

void TForm1::refreshRowCount() { ui->Label8->setText(QStringLiteral("0")); }
