// Transponders tab, upper half: the satellite catalogue.
#include "transponders_tab.h"
#include "form1.h"
#include "ui_form1.h"

#include "builtin_table.h"
#include "catalogue_files.h"
#include "catalogue_model.h"
#include "catalogue_view.h"

#include <QSignalBlocker>

void TranspondersTab::connectCatalogue()
{
    m_catalogue = new CatalogueModel(this);
    m_catalogueView = new CatalogueView(ui->ListView1, m_catalogue);
    // The stored layout carries the built-in rows.
    m_catalogue->replaceRows(catalogue::builtinRows());

    connect(ui->CheckBox3, &QCheckBox::toggled, this, &TranspondersTab::CheckBox3Click);
    connect(ui->BitBtn5, &QPushButton::clicked, this, &TranspondersTab::BitBtn5Click);
    connect(ui->BitBtn19, &QPushButton::clicked, this, &TranspondersTab::BitBtn19Click);
    connect(ui->BitBtn14, &QPushButton::clicked, this, &TranspondersTab::Button1Click);
    connect(ui->BitBtn13, &QPushButton::clicked, this, &TranspondersTab::Button2Click);
    connect(m_catalogueView->header(), &QHeaderView::sectionClicked, this, &TranspondersTab::ListView1ColumnClick);
    watchCatalogueChanges();
    connect(m_catalogue, &QAbstractItemModel::dataChanged, this, &TranspondersTab::followTicks);
    connect(m_catalogue, &QAbstractItemModel::rowsInserted, this, &TranspondersTab::followTicks);
    connect(m_catalogue, &QAbstractItemModel::rowsRemoved, this, &TranspondersTab::followTicks);
    connect(m_catalogue, &QAbstractItemModel::modelReset, this, &TranspondersTab::followTicks);
}

void TranspondersTab::followTicks()
{
    bool all = m_catalogue->count() > 0;
    for (int r = 0; all && r < m_catalogue->count(); ++r)
        all = m_catalogue->ticked(r);
    if (ui->CheckBox3->isChecked() == all)
        return;
    const QSignalBlocker quiet(ui->CheckBox3); // showing the state must not tick or untick the rows
    ui->CheckBox3->setChecked(all);
}

QList<int> TranspondersTab::rowsWithUrl(const QString &url) const
{
    const auto key = [](QString u) {
        u = u.trimmed().toLower();
        while (u.endsWith(QLatin1Char('/')))
            u.chop(1);
        return u;
    };
    const QString wanted = key(url);
    QList<int> rows;
    for (int r = 0; r < m_catalogue->count(); ++r)
        if (key(m_catalogue->subItem(r, 5)) == wanted)
            rows << r;
    return rows;
}

QString TranspondersTab::startupCatalogue()
{
    // A satellites.txt that cannot be loaded is reported, but start-up goes on with the built-in
    // rows: stopping here would leave the spare row, no ticks and an empty xml pane.
    const QString error = catalogue::buildStartupCatalogue(*m_catalogue, m_shell.workingFolder());
    if (!error.isEmpty())
        m_shell.desktop.showError(error);
    ui->CheckBox3->setChecked(true);
    return QString();
}

void TranspondersTab::refreshRowCount() { ui->Label8->setText(QString::number(m_catalogue->count())); }

void TranspondersTab::CheckBox3Click() { m_catalogue->setAllTicked(ui->CheckBox3->isChecked()); }

void TranspondersTab::BitBtn5Click()
{
    m_catalogue->clearRows();
    refreshRowCount();
}

void TranspondersTab::BitBtn19Click()
{
    // A row counts as selected when any of its cells is (duplicates are dropped by the model).
    QList<int> rows;
    for (const QModelIndex &index : ui->ListView1->selectionModel()->selectedIndexes())
        rows.append(index.row());
    m_catalogue->removeRowsAt(rows);
    refreshRowCount();
}

void TranspondersTab::Button1Click()
{
    saveCatalogue();
}

bool TranspondersTab::saveCatalogue()
{
    const QString error = catalogue::saveCatalogue(*m_catalogue, m_shell.workingFolder());
    if (!error.isEmpty()) {
        m_shell.desktop.showError(error);
        return false;
    }
    m_catalogueChanged = false;
    m_shell.setStatusPanel(0, QStringLiteral("Saved %1 satellites to satellites.txt and satellites.csv")
                                  .arg(m_catalogue->count()));
    return true;
}

void TranspondersTab::Button2Click()
{
    bool notFound = false;
    const QString error = catalogue::loadCatalogue(*m_catalogue, m_shell.workingFolder(), &notFound);
    if (notFound) {
        m_shell.desktop.showMessage(error);
    } else if (!error.isEmpty()) {
        m_shell.desktop.showError(error); // the catalogue and the label stay as they were
        return;
    }
    if (!notFound)
        m_catalogueChanged = false;
    refreshRowCount();
}

void TranspondersTab::ListView1ColumnClick(int column) { m_catalogue->sortByColumn(column); }
