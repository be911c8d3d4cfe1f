// Setup tab: the five receiver settings, stored on every change of a field.
#include "setup_tab.h"
#include "form1.h"
#include "ui_form1.h"

#include "password_store.h"
#include "settings_store.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {
// index must be 0 to 4, in specs() order; there is no bounds check.
QLineEdit *fieldAt(Ui::TForm1 *ui, int index)
{
    QLineEdit *fields[5] = {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5};
    return fields[index];
}

// A 16×16 transparent icon: two quadratic curves meeting at the left and right edges form the lid
// outline, with a filled dot of radius 2.5 at the centre.
QPixmap eyePicture()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    QPainterPath lid;
    lid.moveTo(1, 8);
    lid.quadTo(8, 1, 15, 8);
    lid.quadTo(8, 15, 1, 8);
    p.drawPath(lid);
    p.setBrush(QColor(60, 60, 60));
    p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
    return pm;
}
} // namespace

// The five textChanged connections exist before startupSettings runs, so the texts set during
// start-up are written back through storeField.
SetupTab::SetupTab(TForm1 &shell) : QObject(&shell), m_shell(shell), ui(shell.form())
{
    connect(ui->Edit1, &QLineEdit::textChanged, this, &SetupTab::Edit1Change);
    connect(ui->Edit2, &QLineEdit::textChanged, this, &SetupTab::Edit2Change);
    connect(ui->Edit3, &QLineEdit::textChanged, this, &SetupTab::Edit3Change);
    connect(ui->Edit4, &QLineEdit::textChanged, this, &SetupTab::Edit4Change);
    connect(ui->Edit5, &QLineEdit::textChanged, this, &SetupTab::Edit5Change);

    // The password is masked; the eye at the end of the field shows it while toggled on.
    QAction *reveal = ui->Edit3->addAction(QIcon(eyePicture()),
                                           QLineEdit::TrailingPosition);
    reveal->setObjectName(QStringLiteral("actRevealPassword"));
    reveal->setCheckable(true);
    reveal->setToolTip(QStringLiteral("Show the password"));
    // Toggling the action only switches the echo mode; the stored password is unaffected.
    connect(reveal, &QAction::toggled, this, [this](bool on) {
        ui->Edit3->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    connect(&PasswordStore::instance(), &PasswordStore::backendChanged, this, &SetupTab::showPasswordBackend);
}

void SetupTab::loadWebSettings()
{
    SettingsStore store;
    QString error;
    bool ok = false;
    // The port is applied only when it parses as a whole number from 1 to 65535. "0", "abc" or a
    // missing value leave the spin box's own value. The read error is not reported here.
    if (const std::optional<QString> port = store.read(QStringLiteral("webport"), &error); port) {
        const int value = port->toInt(&ok);
        if (ok && value >= 1 && value <= 65535)
            ui->spnedtWebPort->setValue(value);
    }
    // The box is ticked only for exactly "1". Any other stored text unticks it.
    if (const std::optional<QString> https = store.read(QStringLiteral("https"), &error); https)
        ui->chkWebHttps->setChecked(*https == QLatin1String("1"));
    // Connected after the load, so the load itself writes nothing.
    connect(ui->spnedtWebPort, &QSpinBox::valueChanged, this,
            [this](int value) { storeValue("webport", QString::number(value)); });
    connect(ui->chkWebHttps, &QCheckBox::toggled, this,
            [this](bool on) { storeValue("https", on ? QStringLiteral("1") : QStringLiteral("0")); });
}

void SetupTab::loadWindowSettings()
{
    // The Telnet port and the passive mode are remembered like the receiver settings.
    const SettingsStore store;
    // An integer outside 1 to 65535, or a missing one, keeps the spin box's current value. The
    // passive flag defaults to on.
    ui->spnedtPort->setValue(store.integer(SettingsStore::kTelnetPort, 1, 65535, ui->spnedtPort->value()));
    ui->chkPassive->setChecked(store.flag(SettingsStore::kPassive, true));
    connect(ui->spnedtPort, &QSpinBox::valueChanged, this,
            [this](int value) { storeValue(SettingsStore::kTelnetPort, QString::number(value)); });
    connect(ui->chkPassive, &QCheckBox::toggled, this,
            [this](bool on) { storeValue(SettingsStore::kPassive, on ? QStringLiteral("1") : QStringLiteral("0")); });
}

void SetupTab::loadConnectionSettings()
{
    const SettingsStore store;
    QString error;
    // The text is trimmed and lowercased, so " SFTP" selects index 1. A missing value or any other
    // text selects index 0 (FTP).
    const QString protocol = store.read(QStringLiteral("protocol"), &error).value_or(QString()).trimmed().toLower();
    ui->cmbProtocol->setCurrentIndex(protocol == QLatin1String("sftp") ? 1 : 0);
    ui->spnedtSshPort->setValue(store.integer("ssh_port", 1, 65535, 22));
    ui->edtSshKey->setText(store.read(QStringLiteral("ssh_key"), &error).value_or(QString()));
    // Setting the index before the handler is connected does not run it, so the enabled state is
    // applied here by hand.
    showConnectionChoice();
    // Connected after the load, so the load itself writes nothing.
    connect(ui->cmbProtocol, &QComboBox::currentIndexChanged, this, [this](int index) {
        storeValue("protocol", index == 1 ? QStringLiteral("sftp") : QStringLiteral("ftp"));
        showConnectionChoice();
    });
    connect(ui->spnedtSshPort, &QSpinBox::valueChanged, this,
            [this](int value) { storeValue("ssh_port", QString::number(value)); });
    connect(ui->edtSshKey, &QLineEdit::textChanged, this,
            [this](const QString &text) { storeValue("ssh_key", text.trimmed()); });
    connect(ui->btnBrowseSshKey, &QPushButton::clicked, this, &SetupTab::browseSshKey);
}

// The SSH fields matter only with SSH chosen; the Telnet port only without.
void SetupTab::showConnectionChoice()
{
    const bool ssh = sshChosen();
    // SSH port, SSH key and Browse follow the choice, while the Telnet port and its label take the
    // opposite state.
    for (QWidget *w : {static_cast<QWidget *>(ui->spnedtSshPort), static_cast<QWidget *>(ui->lblSshPort),
                       static_cast<QWidget *>(ui->edtSshKey), static_cast<QWidget *>(ui->lblSshKey),
                       static_cast<QWidget *>(ui->btnBrowseSshKey)})
        w->setEnabled(ssh);
    ui->spnedtPort->setEnabled(!ssh);
    ui->lblPort->setEnabled(!ssh);
}

void SetupTab::browseSshKey()
{
    // The dialog starts at the current key file, or at ~/.ssh when the field is empty.
    const QString start = sshKeyFile().isEmpty() ? QDir::home().filePath(QStringLiteral(".ssh")) : sshKeyFile();
    const QString file = QFileDialog::getOpenFileName(&m_shell, QStringLiteral("Private key for SSH"), start,
                                                      QStringLiteral("All files (*)"));
    // Cancelling returns an empty name and changes nothing. A chosen file goes through setText, so
    // the textChanged handler stores it.
    if (!file.isEmpty())
        ui->edtSshKey->setText(QDir::toNativeSeparators(file));
}

void SetupTab::storeValue(const char *name, const QString &text)
{
    QString error;
    // The error is shown rather than returned, because these writes come from change handlers that
    // have no caller to report to.
    if (!SettingsStore().write(QString::fromLatin1(name), text, &error))
        m_shell.desktop.showError(error);
}

void SetupTab::showPasswordBackend()
{
    ui->lblPasswordStore->setText(PasswordStore::instance().backendText());
}

// Returns an empty string on success, otherwise the first error. Later steps, including the
// connections for the web, window and connection settings, are then skipped.
QString SetupTab::startupSettings()
{
    SettingsStore store;
    QString error;
    if (!store.createKey(&error))
        return error;
    const auto &specs = SettingsStore::specs();
    for (int i = 0; i < int(specs.size()); ++i) {
        const QString name = QString::fromLatin1(specs[i].name);
        const std::optional<QString> value = store.read(name, &error);
        if (!error.isEmpty())
            return error;
        if (!value) {
            // A setting missing from the store takes the field's current text, i.e. the form's own
            // default.
            if (!store.write(name, fieldAt(ui, i)->text(), &error))
                return error;
        } else {
            // A text that differs from the field's runs its change handler, which writes it back.
            fieldAt(ui, i)->setText(*value);
        }
    }
    // The other groups load only after the five fields have gone through. Each load connects its
    // write-back handlers after setting its widgets.
    showPasswordBackend();
    loadWebSettings();
    loadWindowSettings();
    loadConnectionSettings();
    return QString();
}

void SetupTab::storeField(int index)
{
    QString error;
    // index selects both the value name and the field, so it must follow specs() order.
    if (!SettingsStore().write(QString::fromLatin1(SettingsStore::specs()[index].name), fieldAt(ui, index)->text(),
                               &error))
        m_shell.desktop.showError(error);
}

// Edit1 to Edit5 map to indexes 0 to 4, that is ip, log, pas, sat, bo.
void SetupTab::Edit1Change() { storeField(0); }
void SetupTab::Edit2Change() { storeField(1); }
void SetupTab::Edit3Change() { storeField(2); }
void SetupTab::Edit4Change() { storeField(3); }
void SetupTab::Edit5Change() { storeField(4); }

QString SetupTab::receiverAddress() const { return ui->Edit1->text(); }
QString SetupTab::login() const { return ui->Edit2->text(); }
QString SetupTab::password() const { return ui->Edit3->text(); }
QString SetupTab::xmlFolder() const { return ui->Edit4->text(); }
QString SetupTab::bouquetFolder() const { return ui->Edit5->text(); }
quint16 SetupTab::telnetPort() const { return quint16(ui->spnedtPort->value()); }
quint16 SetupTab::webPort() const { return quint16(ui->spnedtWebPort->value()); }
bool SetupTab::webHttps() const { return ui->chkWebHttps->isChecked(); }
bool SetupTab::passiveFtp() const { return ui->chkPassive->isChecked(); }
// Index 1 is the SFTP entry, matching the mapping used when the protocol is loaded and stored.
bool SetupTab::sshChosen() const { return ui->cmbProtocol->currentIndex() == 1; }
quint16 SetupTab::sshPort() const { return quint16(ui->spnedtSshPort->value()); }
QString SetupTab::sshKeyFile() const { return ui->edtSshKey->text().trimmed(); }
