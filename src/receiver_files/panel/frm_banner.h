#pragma once
// TfrmBanner: the server's multi-line message (usually its greeting), shown beside the window without
// blocking it; one instance for the whole run, its text replaced by each new message.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TfrmBanner : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmBanner(QWidget *parent = nullptr);

    // Replaces the text with the lines and shows the dialog (it stays open when it already is).
    void ShowLines(const QStringList &lines);
    QString Text() const;

    QPlainTextEdit *Banner;
    QPushButton *Button1;

private:
    void Button1Click();
};
