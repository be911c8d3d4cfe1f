/*
 * Converts between the nine permission bits and their rwx letters, and builds the Permissions
 * dialog, whose three spin boxes each hold one octal digit. The dialog rebuilds the mode from the
 * boxes on every change and shows it through modeText, so the label matches mode().
 */
#include "permissions_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace permissions {

int modeFromAttributes(const QString &attributes)
{
    // Type letter, then rwx three times; s/t stand for execute with set-id or sticky, S/T without.
    if (attributes.size() < 10)
        return -1;
    int mode = 0;
    // Character 1+i maps to bit 8-i, so index 1 (owner read) is 0400 and index 9 (others execute)
    // is 01. For "drwxr-sr-x" the group 's' sets 010, giving 0755; set-id and sticky bits
    // themselves are never returned.
    for (int i = 0; i < 9; ++i) {
        const QChar c = attributes.at(1 + i);
        const int bit = 1 << (8 - i);
        const char expected = "rwx"[i % 3];
        // Only the third slot of each triple accepts s/t (execute set) or S/T (execute clear); any
        // other unexpected letter rejects the whole text.
        if (c == QLatin1Char(expected) || (i % 3 == 2 && (c == QLatin1Char('s') || c == QLatin1Char('t'))))
            mode |= bit;
        else if (c != QLatin1Char('-') && !(i % 3 == 2 && (c == QLatin1Char('S') || c == QLatin1Char('T'))))
            return -1;
    }
    return mode;
}

QString modeText(int mode)
{
    QString letters;
    for (int i = 0; i < 9; ++i)
        letters += (mode & (1 << (8 - i))) ? QLatin1Char("rwx"[i % 3]) : QLatin1Char('-');
    // mode & 0777 keeps the digits to three octal places, zero padded: 0644 gives "644 rw-r--r--"
    // and 5 gives "005 ------r-x".
    return QStringLiteral("%1 %2").arg(mode & 0777, 3, 8, QLatin1Char('0')).arg(letters);
}

} // namespace permissions

PermissionsDialog::PermissionsDialog(const QString &name, int mode, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Permissions"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Permissions of %1").arg(name), this));
    auto *form = new QFormLayout;
    const char *const labels[] = {"&Owner:", "&Group:", "O&thers:"};
    const char *const names[] = {"spinOwner", "spinGroup", "spinOthers"};
    for (int i = 0; i < 3; ++i) {
        m_boxes[i] = new QSpinBox(this);
        m_boxes[i]->setObjectName(QString::fromLatin1(names[i]));
        // The 0..7 range keeps mode() within 0..0777.
        m_boxes[i]->setRange(0, 7);
        // Box i takes the digit at shift 6, 3 and 0 in turn, so mode 0754 fills the boxes with 7,
        // 5 and 4.
        m_boxes[i]->setValue((mode >> (3 * (2 - i))) & 7);
        m_boxes[i]->setToolTip(QStringLiteral("4 read, 2 write, 1 execute; add them up"));
        form->addRow(QString::fromLatin1(labels[i]), m_boxes[i]);
        connect(m_boxes[i], &QSpinBox::valueChanged, this, &PermissionsDialog::showMode);
    }
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("lblMode"));
    m_result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    form->addRow(QStringLiteral("Mode:"), m_result);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Apply"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // setValue ran before each box was connected, so the label is filled here for the starting
    // values.
    showMode();
}

int PermissionsDialog::mode() const
{
    // Reassembles the three digits: boxes 6, 4 and 4 give 0644.
    return (m_boxes[0]->value() << 6) | (m_boxes[1]->value() << 3) | m_boxes[2]->value();
}

QString PermissionsDialog::shownMode() const { return m_result->text(); }

void PermissionsDialog::showMode() { m_result->setText(permissions::modeText(mode())); }
