// Transponders tab, upper half: the satellite catalogue.
#include "form1.h"
#include "ui_form1.h"

#include "catalogue_model.h"

void TForm1::connectCatalogue()
{
    m_catalogue = new CatalogueModel(this);
    ui->ListView1->setModel(m_catalogue);
}

QString TForm1::startupCatalogue()
{
    ui->CheckBox3->setChecked(true);
    return QString();
}

void TForm1::refreshRowCount() { ui->Label8->setText(QString::number(m_catalogue->count())); }
