#pragma once
// The receiver's web interface (OpenWebif and its kin): reload the service lists, restart the GUI, read
// the image's versions. Anonymous first; a 401 is answered once with HTTP Basic and the receiver's login,
// and the session cookie it sets is kept. Every reply is capped in size and waited for at most timeoutMs.
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

class QNetworkAccessManager;

struct WebResult {
    enum Kind {
        Ok,
        NotReachable, // refused, no route, or no answer in time
        WrongLogin,   // 401 after the login was sent
        Forbidden,    // 403: the interface refuses this computer's address
        ServerError,  // 5xx
        HttpError,    // any other status that is not 2xx
        StateFalse,   // the interface answered e2state False
        BadReply,     // not the XML the interface sends
        Certificate,  // https: a certificate that was not accepted
    };
    Kind kind = Ok;
    int status = 0;
    QString message;             // for the user, one line
    QMap<QString, QString> fields; // the reply's simple elements, e.g. e2state, e2statetext
};

class ReceiverWebInterface : public QObject
{
    Q_OBJECT
public:
    explicit ReceiverWebInterface(QObject *parent = nullptr);

    QString host;
    quint16 port = 80;
    bool https = false;
    QString user;
    QString password;
    int timeoutMs = 10 * 1000;
    // With https, a receiver's own (self-signed) certificate is taken when its SHA-256 fingerprint is the
    // one accepted before for this host, or when acceptCertificate agrees (then certificateAccepted stores
    // it). Any other certificate fault refuses the connection.
    QString trustedFingerprint; // hex
    std::function<bool(const QString &host, const QString &fingerprint)> acceptCertificate;
    std::function<void(const QString &host, const QString &fingerprint)> certificateAccepted;
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    using Done = std::function<void(const WebResult &)>;
    // GET /web/servicelistreload?mode=3: the transponders and services read anew.
    void reloadServices(Done done);
    // GET /web/powerstate?newstate=3: the GUI restarts (new satellites appear only after it).
    void restartGui(Done done);
    // GET /web/about: e2distroversion, e2imageversion, e2webifversion among the fields.
    void about(Done done);

    // The simple elements of a reply (elements holding only text), first occurrence of each name.
    static QMap<QString, QString> simpleElements(const QByteArray &xml, bool *wellFormed);

private:
    void get(const QString &pathAndQuery, bool withLogin, Done done);
    static WebResult judge(const WebResult &raw, const QString &what);

    QNetworkAccessManager *m_net = nullptr;
};
