// Transponders tab, upper half: the satellite catalogue.
#include "form1.h"
#include "ui_form1.h"

#include "builtin_table.h"
#include "catalogue_files.h"
#include "catalogue_model.h"
#include "catalogue_view.h"

void TForm1::connectCatalogue()
{
    m_catalogue = new CatalogueModel(this);
    m_catalogueView = new CatalogueView(ui->ListView1, m_catalogue);
    // The stored layout carries the built-in rows.
    m_catalogue->replaceRows(catalogue::builtinRows());

    connect(ui->CheckBox3, &QCheckBox::toggled, this, &TForm1::CheckBox3Click);
    connect(ui->BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    connect(ui->BitBtn19, &QPushButton::clicked, this, &TForm1::BitBtn19Click);
    connect(ui->BitBtn14, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->BitBtn13, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(m_catalogueView->header(), &QHeaderView::sectionClicked, this, &TForm1::ListView1ColumnClick);
}

QString TForm1::startupCatalogue()
{
    // A satellites.txt that cannot be loaded is reported, but start-up goes on with the built-in
    // rows: stopping here would leave the spare row, no ticks and an empty xml pane.
    const QString error = catalogue::buildStartupCatalogue(*m_catalogue, workingFolder());
    if (!error.isEmpty())
        desktop.showError(error);
    ui->CheckBox3->setChecked(true);
    return QString();
}

void TForm1::refreshRowCount() { ui->Label8->setText(QString::number(m_catalogue->count())); }

void TForm1::CheckBox3Click() { m_catalogue->setAllTicked(ui->CheckBox3->isChecked()); }

void TForm1::BitBtn5Click()
{
    m_catalogue->clearRows();
    refreshRowCount();
}

void TForm1::BitBtn19Click()
{
    // A row counts as selected when any of its cells is (duplicates are dropped by the model).
    QList<int> rows;
    for (const QModelIndex &index : ui->ListView1->selectionModel()->selectedIndexes())
        rows.append(index.row());
    m_catalogue->removeRowsAt(rows);
    refreshRowCount();
}

void TForm1::Button1Click()
{
    const QString error = catalogue::saveCatalogue(*m_catalogue, workingFolder());
    if (!error.isEmpty())
        desktop.showError(error);
}

void TForm1::Button2Click()
{
    bool notFound = false;
    const QString error = catalogue::loadCatalogue(*m_catalogue, workingFolder(), &notFound);
    if (notFound) {
        desktop.showMessage(error);
    } else if (!error.isEmpty()) {
        desktop.showError(error); // the catalogue and the label stay as they were
        return;
    }
    refreshRowCount();
}

void TForm1::ListView1ColumnClick(int column) { m_catalogue->sortByColumn(column); }
