#pragma once
// The Permissions dialog of the Ftp tab: one labelled digit each for owner, group and others (in that
// order), filled from the entry's listed attributes, with the resulting mode shown as "664 rw-rw-r--"
// before it is applied.
#include <QDialog>

class QLabel;
class QSpinBox;

namespace permissions {
// The mode bits (0..0777) of a Unix attributes text such as "-rw-r--r--" or "drwxr-sr-x"; -1 when the
// text is not of that form (a DOS or VMS listing).
int modeFromAttributes(const QString &attributes);
// "664 rw-rw-r--": the three octal digits and the letters.
QString modeText(int mode);
} // namespace permissions

class PermissionsDialog : public QDialog
{
    Q_OBJECT
public:
    PermissionsDialog(const QString &name, int mode, QWidget *parent = nullptr);
    int mode() const;
    QSpinBox *owner() const { return m_boxes[0]; }
    QSpinBox *group() const { return m_boxes[1]; }
    QSpinBox *others() const { return m_boxes[2]; }
    QString shownMode() const;

private:
    void showMode();

    QSpinBox *m_boxes[3] = {};
    QLabel *m_result = nullptr;
};
