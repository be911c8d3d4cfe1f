// Transponders tab, lower half: the satellites.xml pane and the scrapers that fill it, plus the catalogue
// downloads from the listing site (they share the page fetch and the run's busy state).
#include "transponders_tab.h"
#include "form1.h"
#include "ui_form1.h"

#include "catalogue_model.h"
#include "index_scraper.h"
#include "listing_site.h"
#include "page_fetch.h"
#include "polite_fetch.h"
#include "satellites_check.h"
#include "settings_store.h"
#include "transponder_scraper.h"
#include "xml_document.h"

#include <QDateTime>
#include <QUrl>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QScrollBar>

#include <algorithm>

TranspondersTab::TranspondersTab(TForm1 &shell) : QObject(&shell), m_shell(shell), ui(shell.form())
{
    decorate();
    connectCatalogue();
    connectTransponders();
}

void TranspondersTab::decorate()
{
    // The bold caption must fit its fixed-size button whatever fonts the desktop has.
    QPushButton *parse = ui->BitBtn2;
    QFont f = parse->font();
    f.setBold(true);
    while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(parse->text()) > parse->width() - 12)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    parse->setFont(f);
}

void TranspondersTab::connectTransponders()
{
    m_saveXmlFileName = QStringLiteral("satellites.xml");
    m_openXmlFileName = QStringLiteral("satellites.xml");
    HTTP1 = new PageFetch(this);
    m_politeFetch = new PoliteFetch(HTTP1, this);
    m_transponderScraper = new TransponderScraper(m_politeFetch, this);
    m_indexScraper = new IndexScraper(m_politeFetch, m_catalogue, this);
    m_addSatellite = new AddSatellite(m_politeFetch, m_catalogue, this);

    auto runDialog = [this](const QString &folder, const QString &fileName, bool forSaving) {
        std::unique_ptr<QFileDialog> dialog(newXmlFileDialog(&m_shell, folder, fileName, forSaving));
        return dialog->exec() == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
    };
    xmlDialogs.openXml = [runDialog](const QString &folder, const QString &fileName) {
        return runDialog(folder, fileName, false);
    };
    xmlDialogs.saveXml = [runDialog](const QString &folder, const QString &fileName) {
        return runDialog(folder, fileName, true);
    };
    xmlDialogs.inputBox = [this](const QString &caption, const QString &prompt, const QString &preset) {
        bool ok = false;
        const QString text = QInputDialog::getText(&m_shell, caption, prompt, QLineEdit::Normal, preset, &ok);
        return ok ? text : preset; // cancelling keeps the preset text
    };
    xmlDialogs.confirmSaveProblems = [this](const QString &problems) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Save xml"),
                        QStringLiteral("The receiver would not read this satellites.xml as it stands."),
                        QMessageBox::Save | QMessageBox::Cancel, &m_shell);
        box.setInformativeText(problems + QStringLiteral("\n\nSave it anyway?"));
        box.setDefaultButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Save;
    };

    connect(HTTP1, &PageFetch::status, this, &TranspondersTab::HTTP1Status);
    connect(HTTP1, &PageFetch::work, this, &TranspondersTab::HTTP1Work);
    connect(HTTP1, &PageFetch::workEnd, this, &TranspondersTab::HTTP1WorkEnd);

    connect(ui->BitBtn2, &QPushButton::clicked, this, &TranspondersTab::BitBtn2Click);
    connect(ui->BitBtn3, &QPushButton::clicked, this, &TranspondersTab::BitBtn3Click);
    connect(ui->BitBtn1, &QPushButton::clicked, this, &TranspondersTab::BitBtn1Click);
    connect(ui->BitBtn4, &QPushButton::clicked, this, &TranspondersTab::BitBtn4Click);
    connect(ui->BitBtn15, &QPushButton::clicked, this, &TranspondersTab::BitBtn15Click);
    connect(ui->BitBtn16, &QPushButton::clicked, this, &TranspondersTab::BitBtn16Click);
    connect(ui->BitBtn6, &QPushButton::clicked, this, &TranspondersTab::BitBtn6Click);
    connect(ui->btnStopRun, &QPushButton::clicked, this, &TranspondersTab::StopRunClick);

    auto setPanel = [this](int panel, const QString &text) { m_shell.setStatusPanel(panel, text); };
    auto showProgress = [this](int done, int total) {
        ui->ProgressBar2->setMaximum(total);
        ui->ProgressBar2->setValue(done);
    };
    connect(m_transponderScraper, &TransponderScraper::statusText, this, setPanel);
    connect(m_transponderScraper, &TransponderScraper::progress, this, showProgress);
    connect(m_transponderScraper, &TransponderScraper::progress, this, &TranspondersTab::refreshPaneDuringRun);
    connect(m_transponderScraper, &TransponderScraper::progress, this, [this](int done) { m_runDone = done; });
    connect(m_transponderScraper, &TransponderScraper::counterChanged, this,
            [this](int added) { ui->Label9->setText(QString::number(added)); });
    connect(m_transponderScraper, &TransponderScraper::pageWithoutSatellite, this,
            [this](int row) { m_pagesWithoutSatellite << m_catalogue->subItem(row, 5); });
    connect(m_transponderScraper, &TransponderScraper::finished, this, [this](const QString &error) {
        // The pane shows the run's lines once, at its end (or stop, or error): also what was written so far.
        setXmlPaneLines(m_transponderScraper->lines());
        setScraperBusy(false);
        // Pages that gave no satellite wrote nothing, and pages that gave no transponder may be of a layout
        // the program cannot read: the status bar says so once the run is over.
        QStringList notes;
        if (!m_pagesWithoutSatellite.isEmpty())
            notes << pagesWithoutSatelliteText(m_pagesWithoutSatellite);
        const int empty = m_transponderScraper->pagesWithoutTransponders();
        if (error.isEmpty() && empty > 0)
            notes << QStringLiteral("%1 pages without transponders").arg(empty);
        notes << m_transponderScraper->refreshNotes(); // elements of the document the run refreshed
        if (!notes.isEmpty())
            m_shell.setStatusPanel(0, notes.join(QStringLiteral("; ")));
        if (!error.isEmpty())
            m_shell.desktop.showError(failedRowText(error));
    });

    connect(m_indexScraper, &IndexScraper::statusText, this, setPanel);
    connect(m_indexScraper, &IndexScraper::progress, this, showProgress);
    connect(m_indexScraper, &IndexScraper::invalidPage, this,
            [this](const QString &url) { m_shell.desktop.showMessage(QStringLiteral("Invalid url") + url); });
    connect(m_indexScraper, &IndexScraper::finished, this, [this](const QString &error) {
        setScraperBusy(false);
        refreshRowCount();
        // A run that did not complete left the catalogue as it was: the status bar says so, not "Done".
        if (!error.isEmpty() || m_indexScraper->wasStopped()) {
            m_shell.setStatusPanel(0, error.isEmpty() ? QStringLiteral("Download stopped; the satellite list was left as it was.")
                                                      : QStringLiteral("Download failed; the satellite list was left as it was."));
            m_shell.setStatusPanel(2, error.isEmpty() ? QStringLiteral("Stopped") : QStringLiteral("Failed"));
        }
        if (!error.isEmpty())
            m_shell.desktop.showError(error + QStringLiteral("\n\nThe satellite list was left as it was."));
    });

    connect(m_addSatellite, &AddSatellite::statusText, this, setPanel);
    connect(m_addSatellite, &AddSatellite::added, this, [this] {
        ui->ProgressBar2->setValue(1);
        setScraperBusy(false);
        refreshRowCount();
    });
    connect(m_addSatellite, &AddSatellite::invalidPage, this, [this](const QString &) {
        setScraperBusy(false);
        m_shell.desktop.showMessage(QStringLiteral("Invalid url"));
        refreshRowCount();
    });
    connect(m_addSatellite, &AddSatellite::failed, this, [this](const QString &error) {
        setScraperBusy(false);
        if (error != PageFetch::stoppedText())
            m_shell.desktop.showError(m_addSatelliteUrl + QStringLiteral(": ") + error);
    });
}

// A run's error names the satellite whose page failed: its caption, its row (counted from 1) and its address.
QString TranspondersTab::failedRowText(const QString &error) const
{
    if (m_runDone < 0 || m_runDone >= m_runRows.size())
        return error;
    const TransponderScraper::Row &row = m_runRows.at(m_runDone);
    const QString caption = row.index < m_catalogue->count() ? m_catalogue->caption(row.index) : QString();
    return QStringLiteral("%1 (row %2, %3): %4").arg(caption, QString::number(row.index + 1), row.url, error);
}

// A long parse shows its lines as it goes, but redrawing a pane of many thousand lines after every page
// would cost more than the run itself: the pane is redrawn at most once a second, and never more often
// than lets the redraws take a tenth of the time.
void TranspondersTab::refreshPaneDuringRun()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_paneShownAtMs < std::max<qint64>(1000, 10 * m_paneRefreshCostMs))
        return;
    QScrollBar *bar = ui->Memo1->verticalScrollBar();
    const int scrolledTo = bar->value();
    QElapsedTimer cost;
    cost.start();
    setXmlPaneLines(m_transponderScraper->lines());
    bar->setValue(scrolledTo);
    m_paneRefreshCostMs = cost.elapsed();
    m_paneShownAtMs = QDateTime::currentMSecsSinceEpoch();
}

// Both xml dialogs: the "*.xml" filter, the ".xml" extension added to a name typed without one, the
// working folder; the save dialog replaces an existing file without asking.
QFileDialog *TranspondersTab::newXmlFileDialog(QWidget *parent, const QString &folder, const QString &fileName,
                                      bool forSaving)
{
    auto *dialog = new QFileDialog(parent, QString(), folder, QStringLiteral("*.xml"));
    dialog->setAcceptMode(forSaving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(forSaving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(QStringLiteral("xml"));
    if (forSaving)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(fileName);
    return dialog;
}

QString TranspondersTab::startupXml()
{
    const QString path = m_shell.workingFolder() + QStringLiteral("/satellites.xml");
    if (!QFileInfo::exists(path)) {
        BitBtn3Click();
        markXmlUnchanged(xmlPaneLines()); // a fresh frame holds nothing to lose
        return QString();
    }
    QStringList lines;
    const QString error = xmldoc::load(path, &lines);
    if (error.isEmpty())
        setXmlPaneLines(lines);
    markXmlUnchanged(xmlPaneLines());
    return error;
}

QString TranspondersTab::listingSite() const { return SettingsStore().listingSite(listingsite::defaultAddress()); }

// The pane's text as lines: an empty pane has none; paragraph separators are line breaks, and no character
// is replaced (a no-break space stays one).
QStringList TranspondersTab::xmlPaneLines() const
{
    QString text = ui->Memo1->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TranspondersTab::setXmlPaneLines(const QStringList &lines) { ui->Memo1->setPlainText(lines.join(QLatin1Char('\n'))); }

// While a run owns the pane and the catalogue, the actions that would change them wait.
void TranspondersTab::setScraperBusy(bool busy)
{
    m_scraperBusy = busy;
    for (QWidget *w : std::initializer_list<QWidget *>{ui->BitBtn2, ui->BitBtn3, ui->BitBtn4, ui->BitBtn17, ui->BitBtn15,
                                                       ui->BitBtn16, ui->BitBtn6, ui->BitBtn5, ui->BitBtn19,
                                                       ui->BitBtn13, ui->BitBtn14})
        w->setEnabled(!busy);
    ui->Memo1->setReadOnly(busy);
    ui->ProgressBar2->setVisible(busy);
    ui->btnStopRun->setVisible(busy);
    if (busy) {
        // Each run paces its fetches by the settings as they are now.
        const SettingsStore store;
        m_politeFetch->setInterval(store.milliseconds(QStringLiteral("fetch_interval_ms"), PoliteFetch::kDefaultIntervalMs));
        m_politeFetch->setRetryDelay(store.milliseconds(QStringLiteral("retry_delay_ms"), PoliteFetch::kDefaultRetryDelayMs));
        ui->ProgressBar2->setRange(0, 0);
        ui->btnStopRun->setEnabled(true);
    }
}

QString TranspondersTab::pagesWithoutSatelliteText(const QStringList &urls)
{
    // The panel is narrow: the page's file name says which one (they all come from the listing site).
    const QString name = QUrl(urls.last()).fileName();
    const QString last = name.isEmpty() ? urls.last() : name;
    if (urls.size() == 1)
        return QStringLiteral("No satellite on the page ") + last;
    return QStringLiteral("No satellite on %1 pages, the last ").arg(urls.size()) + last;
}

void TranspondersTab::BitBtn2Click()
{
    if (m_scraperBusy)
        return;
    QVector<TransponderScraper::Row> rows;
    for (int r = 0; r < m_catalogue->count(); ++r)
        if (m_catalogue->ticked(r))
            rows.append({r, m_catalogue->subItem(r, 5)});
    TransponderScraper::Options options;
    options.kuBand = ui->CheckBox2->isChecked();
    options.cBand = ui->CheckBox1->isChecked();
    options.workingFolder = m_shell.workingFolder();
    options.website = m_shell.websiteAddress();
    setScraperBusy(true);
    m_paneShownAtMs = QDateTime::currentMSecsSinceEpoch();
    m_pagesWithoutSatellite.clear();
    m_runRows = rows;
    m_runDone = 0;
    m_transponderScraper->start(xmlPaneLines(), rows, m_catalogue->count(), options);
}

void TranspondersTab::BitBtn3Click()
{
    setXmlPaneLines(xmldoc::frame(QDateTime::currentDateTime(), m_shell.websiteAddress()));
}

void TranspondersTab::BitBtn1Click() { saveXml(); }

bool TranspondersTab::saveXml()
{
    // Checked as the receiver reads it; a text with problems is saved only when the user says so.
    const satcheck::Result found = satcheck::checkLines(xmlPaneLines());
    if (!found.ok() && !xmlDialogs.confirmSaveProblems(satcheck::problemsText(found)))
        return false;
    const QString path = xmlDialogs.saveXml(m_shell.workingFolder(), m_saveXmlFileName);
    if (path.isEmpty())
        return false;
    m_saveXmlFileName = QFileInfo(path).fileName();
    const QStringList lines = xmlPaneLines();
    const QString error = xmldoc::save(path, lines);
    if (!error.isEmpty()) {
        m_shell.desktop.showError(error);
        return false;
    }
    markXmlUnchanged(lines);
    return true;
}

void TranspondersTab::BitBtn4Click()
{
    if (m_scraperBusy)
        return;
    const QString path = xmlDialogs.openXml(m_shell.workingFolder(), m_openXmlFileName);
    if (path.isEmpty())
        return;
    m_openXmlFileName = QFileInfo(path).fileName();
    QStringList lines;
    const QString error = xmldoc::load(path, &lines);
    if (!error.isEmpty())
        return m_shell.desktop.showError(error);
    setXmlPaneLines(lines);
    markXmlUnchanged(lines);
}

void TranspondersTab::startIndexRun(const QStringList &pagePaths)
{
    if (m_scraperBusy)
        return;
    const QString site = listingSite();
    QStringList pages;
    for (const QString &path : pagePaths)
        pages << site + path;
    setScraperBusy(true);
    m_indexScraper->start(pages, m_shell.workingFolder());
}

void TranspondersTab::BitBtn15Click()
{
    const QStringList regions = indexpage::regionPaths();
    const bool ticked[] = {ui->CheckBox4->isChecked(), ui->CheckBox5->isChecked(), ui->CheckBox6->isChecked(),
                           ui->CheckBox7->isChecked()};
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        if (ticked[i])
            paths << regions.at(i);
    startIndexRun(paths);
}

void TranspondersTab::BitBtn16Click() { startIndexRun({indexpage::hdPath()}); }

void TranspondersTab::BitBtn6Click()
{
    if (m_scraperBusy)
        return;
    const QString url = xmlDialogs.inputBox(QStringLiteral("Add satellite"), QStringLiteral("Enter lyngsat satellite url:"),
                                            AddSatellite::presetUrl(listingSite()));
    setScraperBusy(true);
    m_addSatelliteUrl = url;
    ui->ProgressBar2->setRange(0, 1); // one page
    ui->ProgressBar2->setValue(0);
    m_addSatellite->start(url);
}

void TranspondersTab::StopRunClick()
{
    if (m_transponderScraper->isRunning())
        m_transponderScraper->stop();
    else if (m_indexScraper->isRunning())
        m_indexScraper->stop();
    else
        m_politeFetch->stop(); // Add satellite's one page, or the wait before it
}

void TranspondersTab::HTTP1Status(const QString &text) { m_shell.setStatusPanel(1, text); }
void TranspondersTab::HTTP1Work(qint64 bytes) { m_shell.setStatusPanel(2, QString::number(bytes) + QStringLiteral(" b.")); }

void TranspondersTab::HTTP1WorkEnd()
{
    m_shell.setStatusPanel(2, QStringLiteral("Done"));
    m_shell.setStatusPanel(1, QStringLiteral(" "));
}
