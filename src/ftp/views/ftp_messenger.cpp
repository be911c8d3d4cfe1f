/*
 * Keeps a session log of coloured lines, one per row, in a flat list model shown by a list view.
 * Text comes from a TMFtp client's info and error listener tables, where each entry is first
 * offered to OnMessageShow or OnErrorShow, which may veto it, and from a RemoteBrowser's logLine
 * signal; all of it goes through AddLine. AddLine formats by style: the classic style puts a kind
 * tag in front and splits text with several lines into indented rows, and the other styles keep
 * one row per entry with their own kind colours and, in msgMFtpTime, a timestamp.
 */
#include "ftp_messenger.h"
#include "ftp.h"
#include "remote_browser.h"

#include <QDateTime>
#include <QFont>
#include <QScrollBar>

void MessengerLines::append(const QString &text, const QColor &colour)
{
    // The new row's index is the current size, announced before the append so attached views
    // insert one row instead of resetting.
    beginInsertRows({}, int(m_lines.size()), int(m_lines.size()));
    m_lines.append({text, colour});
    endInsertRows();
}

void MessengerLines::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

// A flat list: any valid parent has no children.
int MessengerLines::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }

QVariant MessengerLines::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const Line &l = m_lines.at(index.row());
    if (role == Qt::DisplayRole)
        return l.text;
    if (role == Qt::ForegroundRole)
        return l.colour;
    return {};
}

QStringList MessengerLines::texts() const
{
    QStringList out;
    out.reserve(m_lines.size());
    for (const Line &l : m_lines)
        out << l.text;
    return out;
}

TMFtpMessenger::TMFtpMessenger(QWidget *parent) : QListView(parent), m_lines(new MessengerLines(this))
{
    setModel(m_lines);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    setWordWrap(false);
    // Rows as wide as their own text (uniform sizes would give every row the first row's width and cut
    // longer replies); laid out in batches so a long log stays quick.
    setUniformItemSizes(false);
    setLayoutMode(QListView::Batched);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setResizeMode(QListView::Adjust);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // Applies the classic font, so a new log starts in the style m_style names.
    SetStyle(msgClassic);
}

TMFtpMessenger::~TMFtpMessenger() { removeListeners(); }

void TMFtpMessenger::SetStyle(TMessengerStyle style)
{
    m_style = style;
    QFont f = font();
    // Classic uses a monospace family so the twelve-character prefixes line up as a column.
    if (style == msgClassic) {
        f.setFamily(QStringLiteral("Courier New"));
        f.setStyleHint(QFont::Monospace);
    } else {
        f.setFamily(QStringLiteral("MS Sans Serif"));
        f.setStyleHint(QFont::SansSerif);
    }
    setFont(f);
}

void TMFtpMessenger::removeListeners()
{
    if (!m_client)
        return;
    if (m_infoSlot > 0)
        m_client->RemoveInfoListener(m_infoSlot);
    if (m_errorSlot > 0)
        m_client->RemoveErrorListener(m_errorSlot);
    m_infoSlot = m_errorSlot = -1;
}

void TMFtpMessenger::SetClient(TMFtp *client)
{
    if (client == m_client)
        return;
    removeListeners();
    m_client = client;
    if (!client)
        return;
    // An earlier client's destroyed connection stays; this check keeps its destruction from
    // clearing a newer client.
    connect(client, &QObject::destroyed, this, [this, client] {
        if (m_client == client) {
            m_client = nullptr;
            m_infoSlot = m_errorSlot = -1;
        }
    });
    m_infoSlot = client->AddInfoListener(
        [this](TMFtp *c, FtpInfo info, const QString &text) { infoListener(c, info, text); });
    m_errorSlot = client->AddErrorListener(
        [this](TMFtp *c, FtpError error, const QString &text) { errorListener(c, error, text); });
}

void TMFtpMessenger::SetBrowser(RemoteBrowser *browser)
{
    if (m_browser)
        m_browser->disconnect(this);
    m_browser = browser;
    if (!browser)
        return;
    // Each browser log kind maps to the line kind of the same name.
    connect(browser, &RemoteBrowser::logLine, this, [this](RemoteBrowser::LogKind kind, const QString &text) {
        switch (kind) {
        case RemoteBrowser::LogKind::Command: AddLine(text, MessengerLineKind::Command); break;
        case RemoteBrowser::LogKind::Reply: AddLine(text, MessengerLineKind::Reply); break;
        case RemoteBrowser::LogKind::Status: AddLine(text, MessengerLineKind::Status); break;
        case RemoteBrowser::LogKind::Error: AddLine(text, MessengerLineKind::Error); break;
        }
    });
}

void TMFtpMessenger::infoListener(TMFtp *client, FtpInfo info, const QString &text)
{
    bool show = true;
    // The handler may set show to false to drop the entry before anything is formatted.
    if (OnMessageShow)
        OnMessageShow(this, info, show);
    if (!show)
        return;
    const QString crlf = QStringLiteral("\r\n");
    switch (info) {
    case ftpServerConnected: {
        const QString server = client->Server(), address = client->AddressText;
        QString who;
        // Picks the host text: both empty give "specified server", a missing server name or one
        // equal to the address gives the address alone, a missing address gives the name alone,
        // and two different values give the name followed by "(ip: " and the address.
        if (server.isEmpty() && address.isEmpty())
            who = QStringLiteral("specified server");
        else if (server.isEmpty() || server == address)
            who = address;
        else if (address.isEmpty())
            who = server;
        else
            who = server + QStringLiteral("(ip: ") + address + QLatin1Char(')');
        AddLine(QStringLiteral("Connected to ") + who + QStringLiteral(", waiting for welcome message") + crlf,
                MessengerLineKind::Status);
        // The marker lets only the first disconnect after a connect be logged; repeated disconnect
        // notices add nothing.
        m_connectedMarker = true;
        break;
    }
    case ftpServerDisconnected:
        if (m_connectedMarker) {
            AddLine(QStringLiteral("Disconnected") + crlf, MessengerLineKind::Status);
            m_connectedMarker = false;
        }
        break;
    // Trace texts pass on unchanged, while the status texts below get CR LF added here.
    case ftpTraceIn: AddLine(text, MessengerLineKind::Reply); break;
    case ftpTraceOut: AddLine(text, MessengerLineKind::Command); break;
    case ftpSupportResume:
    case ftpNotSupportResume:
    case ftpRetrying:
    case ftpNothing: AddLine(text + crlf, MessengerLineKind::Status); break;
    case ftpDebug: AddLine(text, MessengerLineKind::Debug); break;
    case ftpLoggedIn: AddLine(QStringLiteral("Login successful") + crlf, MessengerLineKind::Status); break;
    // Other info kinds are not logged.
    default: break;
    }
}

void TMFtpMessenger::errorListener(TMFtp *, FtpError error, const QString &text)
{
    bool show = true;
    if (OnErrorShow)
        OnErrorShow(this, error, show);
    if (show)
        AddLine(text + QStringLiteral("\r\n"), MessengerLineKind::Error);
}

void TMFtpMessenger::AddLine(const QString &text, MessengerLineKind kind)
{
    // Text of blanks only makes no row in any style.
    if (text.trimmed().isEmpty())
        return;
    // The session's own texts are bounded by the client; the cap keeps one odd reply from filling memory.
    constexpr qsizetype kMaxLine = 4096;
    // Example: the Status text "a\r\nb\r\n" becomes "STATUS:>    a\r\nb\r\n" and splits into
    // "STATUS:>    a", "b" and ""; the rows are the first part and "b" indented by twelve blanks,
    // and the empty last part is skipped.
    if (m_style == msgClassic) {
        QString prefix;
        QColor colour;
        switch (kind) {
        case MessengerLineKind::Command: prefix = QStringLiteral("COMMAND:>   "); colour = Qt::darkGreen; break;
        case MessengerLineKind::Debug: prefix = QStringLiteral("DEBUG:>     "); colour = Qt::red; break;
        case MessengerLineKind::Error: prefix = QStringLiteral("ERROR:>     "); colour = Qt::red; break;
        case MessengerLineKind::Exception: prefix = QStringLiteral("Exception:> "); colour = Qt::red; break;
        // Replies get twelve blanks, the width of every tag, so their text lines up with the text
        // after a tag.
        case MessengerLineKind::Reply: prefix = QString(12, QLatin1Char(' ')); colour = Qt::black; break;
        case MessengerLineKind::Status: prefix = QStringLiteral("STATUS:>    "); colour = Qt::blue; break;
        }
        // One row per line of the text; the empty part after a closing CR LF makes no blank row.
        const QStringList parts = (prefix + text).split(QStringLiteral("\r\n"));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0 && parts[i].trimmed().isEmpty())
                continue;
            // Each row is cut to kMaxLine characters after its prefix or indent has been added.
            m_lines->append((i == 0 ? parts[i] : QString(12, QLatin1Char(' ')) + parts[i]).left(kMaxLine), colour);
        }
    } else {
        QColor colour = Qt::black;
        switch (kind) {
        case MessengerLineKind::Command: colour = Qt::blue; break;
        case MessengerLineKind::Debug:
        case MessengerLineKind::Error:
        case MessengerLineKind::Exception: colour = Qt::red; break;
        case MessengerLineKind::Reply: colour = Qt::darkGreen; break;
        case MessengerLineKind::Status: colour = QColor(128, 0, 128); break;
        }
        QString line = text;
        // Replies carry no timestamp, even in msgMFtpTime.
        if (m_style == msgMFtpTime && kind != MessengerLineKind::Reply)
            line = QLatin1Char('[') + QDateTime::currentDateTime().toString(Qt::TextDate) + QStringLiteral("] ") + line;
        // One item of the log; its line breaks are shown as blanks in the one-line row.
        m_lines->append(line.left(kMaxLine).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).trimmed(), colour);
    }
    // Scrolling follows the append, so the newest line is in view.
    if (AutoScroll)
        scrollToBottom();
}
