#pragma once
// The window's Ftp tab for the panel tests: a TForm1 with its desktop and dialogs answered by the test,
// the FTP client pointed at a loopback server, and helpers to pick rows and wait for the client.
#include "form1.h"
#include "ftp.h"
#include "ftp_list_model.h"
#include "ftp_list_view.h"
#include "ftp_panel.h"
#include "ftp_tab.h"
#include "ui_form1.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

struct FtpTabFixture {
    QTemporaryDir home;
    std::unique_ptr<TForm1> form;
    QStringList messages, errors;
    QString inputAnswer;
    bool inputConfirmed = true;
    QStringList openAnswer;
    QString saveAnswer;
    QStringList questions; // asked before a delete or an overwrite
    bool yes = true;

    FtpTabFixture()
    {
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
        form = std::make_unique<TForm1>(
            QStringList{QStringLiteral("sarvento"), QStringLiteral("--workdir"), workdir()});
        form->desktop.showError = [this](const QString &t) { errors << t; };
        form->desktop.showMessage = [this](const QString &t) { messages << t; };
        form->desktop.openAddress = [](const QString &) {};
        form->desktop.askYesNo = [this](const QString &, const QString &question) {
            questions << question;
            return yes;
        };
        form->FormCreate();
        FtpPanelDialogs &d = panel().dialogs;
        d.inputBox = [this](const QString &, const QString &, QString &value) {
            value = inputAnswer;
            return inputConfirmed;
        };
        d.openFiles = [this] { return openAnswer; };
        d.saveFile = [this](const QString &) { return saveAnswer; };
        form->resize(1000, 700);
        form->show();
        ui()->PageControl1->setCurrentIndex(2);
    }
    QString workdir() const { return home.filePath(QStringLiteral("work")); }
    Ui::TForm1 *ui() const { return form->form(); }
    FtpTab &tab() const { return *form->ftp(); }
    FtpPanel &panel() const { return tab().panel(); }
    TMFtp &ftp() const { return tab().client(); }
    TMFtpListView *list() const { return ui()->MFtpListView1; }

    static bool waitUntil(const std::function<bool()> &done, int timeoutMs = 8000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < timeoutMs)
            QTest::qWait(10);
        return done();
    }
    // Waits for the client to finish what it is doing (and the listing that may follow).
    bool settle(int timeoutMs = 8000)
    {
        QTest::qWait(30);
        return waitUntil([this] { return !ftp().Busy(); }, timeoutMs);
    }
    void login(quint16 port, const QString &user, const QString &password)
    {
        ftp().SetServer(QStringLiteral("127.0.0.1"));
        ftp().SetPortProperty(port);
        ftp().Username = user;
        ftp().Password = password;
        ftp().TimeOut = 5;
        ftp().RetryIntervalMs = 50;
        ftp().Login();
    }
    // The captions of the list's rows in order.
    QStringList captions() const
    {
        QStringList out;
        for (int r = 0; r < list()->model()->rowCount(); ++r)
            out << list()->model()->caption(r);
        return out;
    }
    QString cell(const QString &name, int column) const
    {
        const int row = int(captions().indexOf(name));
        return row < 0 ? QString() : list()->model()->index(row, column).data().toString();
    }
    // Selects the rows with these captions (only them).
    void select(const QStringList &names)
    {
        list()->selectionModel()->clearSelection();
        const QStringList all = captions();
        for (const QString &n : names) {
            const int row = int(all.indexOf(n));
            QVERIFY2(row >= 0, qPrintable(n + QStringLiteral(" not listed: ") + all.join(QLatin1Char(','))));
            list()->selectionModel()->select(list()->model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
};
