// Setup tab: the five receiver settings, stored on every change of a field.
#include "form1.h"
#include "ui_form1.h"

#include "password_store.h"
#include "settings_store.h"

#include <QAction>
#include <QStyle>

namespace {
// Maps positions 0 to 4 onto Edit1 to Edit5, so the index must stay in that range. Spec i in
// SettingsStore::specs() always pairs with field i, both at start-up and when a field is stored.
QLineEdit *fieldAt(Ui::TForm1 *ui, int index)
{
    QLineEdit *fields[5] = {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5};
    return fields[index];
}
} // namespace

// Each field's textChanged runs its own EditNChange, which stores that field at once. The eye
// action on the password field and the backend label are set up here too.
void TForm1::connectSetup()
{
    connect(ui->Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
    connect(ui->Edit2, &QLineEdit::textChanged, this, &TForm1::Edit2Change);
    connect(ui->Edit3, &QLineEdit::textChanged, this, &TForm1::Edit3Change);
    connect(ui->Edit4, &QLineEdit::textChanged, this, &TForm1::Edit4Change);
    connect(ui->Edit5, &QLineEdit::textChanged, this, &TForm1::Edit5Change);

    // The password is masked; the eye at the end of the field shows it while toggled on.
    QAction *reveal = ui->Edit3->addAction(QIcon(eyeIcon()),
                                           QLineEdit::TrailingPosition);
    reveal->setObjectName(QStringLiteral("actRevealPassword"));
    reveal->setCheckable(true);
    reveal->setToolTip(QStringLiteral("Show the password"));
    // Toggled on shows the password as typed; toggled off masks it again.
    connect(reveal, &QAction::toggled, this, [this](bool on) {
        ui->Edit3->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });
    // The label next to the password follows each later change of backend, such as a keychain that
    // drops out in the middle of a session.
    connect(&PasswordStore::instance(), &PasswordStore::backendChanged, this, &TForm1::showPasswordBackend);
}

void TForm1::showPasswordBackend()
{
    ui->lblPasswordStore->setText(PasswordStore::instance().backendText());
}

// Returns the first error met, or an empty string. A setting that was never stored takes the
// field's current text as its stored value, and a stored one replaces the field's text. The loop
// assumes specs() has no more than five entries.
QString TForm1::startupSettings()
{
    SettingsStore store;
    QString error;
    if (!store.createKey(&error))
        return error;
    const auto &specs = SettingsStore::specs();
    for (int i = 0; i < int(specs.size()); ++i) {
        const QString name = QString::fromLatin1(specs[i].name);
        const std::optional<QString> value = store.read(name, &error);
        // The error text, not the optional, tells a failed read apart from a setting that is
        // simply absent, since both leave value empty.
        if (!error.isEmpty())
            return error;
        if (!value) {
            if (!store.write(name, fieldAt(ui.get(), i)->text(), &error))
                return error;
        } else {
            // A text that differs from the field's runs its change handler, which writes it back.
            fieldAt(ui.get(), i)->setText(*value);
        }
    }
    // While the password backend is still Unknown, backendText() is empty and so is the label.
    showPasswordBackend();
    return QString();
}

// Each call opens a fresh SettingsStore. A failed write only shows the error, and the field keeps
// its new text.
void TForm1::storeField(int index)
{
    QString error;
    if (!SettingsStore().write(QString::fromLatin1(SettingsStore::specs()[index].name), fieldAt(ui.get(), index)->text(),
                               &error))
        desktop.showError(error);
}

void TForm1::Edit1Change() { storeField(0); }
void TForm1::Edit2Change() { storeField(1); }
void TForm1::Edit3Change() { storeField(2); }
void TForm1::Edit4Change() { storeField(3); }
void TForm1::Edit5Change() { storeField(4); }
