#pragma once
// TMFtpMessenger: the session log of a TMFtp client: commands, replies, status texts and errors, one
// coloured line each, fed by the client's info and error listener tables, and of a RemoteBrowser (a
// session over SFTP) through its log lines. The lines live in a list
// model (a long session costs one string per line, no widget or text block per line).
#include "ftp_types.h"

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QPointer>
#include <functional>

class RemoteBrowser;
class TMFtp;

enum TMessengerStyle { msgClassic, msgMFtp, msgMFtpTime };
enum class MessengerLineKind { Command, Debug, Error, Exception, Reply, Status };

class MessengerLines : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void append(const QString &text, const QColor &colour);
    void clear();
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QStringList texts() const;

private:
    struct Line {
        QString text;
        QColor colour;
    };
    QList<Line> m_lines;
};

class TMFtpMessenger : public QListView
{
    Q_OBJECT
public:
    explicit TMFtpMessenger(QWidget *parent = nullptr);
    ~TMFtpMessenger() override;

    bool AutoScroll = true;
    TMessengerStyle Style() const { return m_style; }
    void SetStyle(TMessengerStyle style);
    TMFtp *Client() const { return m_client; }
    void SetClient(TMFtp *client);
    void SetBrowser(RemoteBrowser *browser);
    std::function<void(TMFtpMessenger *, FtpInfo, bool &show)> OnMessageShow;
    std::function<void(TMFtpMessenger *, FtpError, bool &show)> OnErrorShow;

    // The log's lines as shown, in order.
    QStringList Lines() const { return m_lines->texts(); }
    void AddLine(const QString &text, MessengerLineKind kind);

private:
    void infoListener(TMFtp *client, FtpInfo info, const QString &text);
    void errorListener(TMFtp *client, FtpError error, const QString &text);
    void removeListeners();

    TMFtp *m_client = nullptr;
    QPointer<RemoteBrowser> m_browser; // null once the browser is gone
    int m_infoSlot = -1, m_errorSlot = -1;
    TMessengerStyle m_style = msgClassic;
    bool m_connectedMarker = false;
    MessengerLines *m_lines;
};
