// The receiver's web interface over QNetworkAccessManager.
#include "web_interface.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

ReceiverWebInterface::ReceiverWebInterface(QObject *parent) : QObject(parent), m_net(new QNetworkAccessManager(this))
{
    // The jar is owned by the manager, and the manager by this object.
    m_net->setCookieJar(new QNetworkCookieJar(m_net)); // the session cookie after a login
    // Redirects are not followed: a 3xx reply ends as HttpError.
    m_net->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

QMap<QString, QString> ReceiverWebInterface::simpleElements(const QByteArray &xml, bool *wellFormed)
{
    QMap<QString, QString> fields;
    QXmlStreamReader reader(xml);
    QString open;
    QString text;
    bool leaf = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // A start element opens a new candidate and discards text collected so far. A child's end
        // clears leaf, so a parent's own end is not recorded.
        if (reader.isStartElement()) {
            open = reader.name().toString();
            text.clear();
            leaf = true;
        } else if (reader.isCharacters() && leaf) {
            text += reader.text();
        } else if (reader.isEndElement()) {
            // Example: <a><b> x </b></a> yields only b = "x". The first occurrence of a name wins,
            // with at most 256 names, each value trimmed and cut to 4096 characters.
            if (leaf && reader.name() == open && !fields.contains(open) && fields.size() < 256)
                fields.insert(open, text.trimmed().left(4096));
            leaf = false;
        }
    }
    if (wellFormed)
        *wellFormed = !reader.hasError();
    return fields;
}

void ReceiverWebInterface::get(const QString &pathAndQuery, bool withLogin, Done done)
{
    QUrl url;
    url.setScheme(https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    // Example: "/web/powerstate?newstate=3" gives path "/web/powerstate" and query "newstate=3".
    // Without a '?', q is -1, left(-1) keeps the whole string, and no query is set.
    const qsizetype q = pathAndQuery.indexOf(QLatin1Char('?'));
    url.setPath(pathAndQuery.left(q));
    if (q >= 0)
        url.setQuery(pathAndQuery.mid(q + 1));
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    if (withLogin)
        request.setRawHeader("Authorization",
                             "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
    QNetworkReply *reply = m_net->get(request);
    connect(reply, &QNetworkReply::sslErrors, reply, [this, reply](const QList<QSslError> &errors) {
        // Only the faults of a receiver's own certificate can be accepted; an expired or revoked one cannot.
        static const QList<QSslError::SslError> ownCertificate = {
            QSslError::SelfSignedCertificate, QSslError::SelfSignedCertificateInChain,
            QSslError::HostNameMismatch, QSslError::UnableToGetLocalIssuerCertificate,
            QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateUntrusted};
        // A single fault outside the list leaves the errors unignored; the handshake then fails
        // and finished reports Certificate.
        for (const QSslError &e : errors)
            if (!ownCertificate.contains(e.error()))
                return;
        const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
        const QString fingerprint = QString::fromLatin1(peer.digest(QCryptographicHash::Sha256).toHex());
        if (peer.isNull())
            return;
        // A fingerprint accepted earlier is taken without asking again.
        if (fingerprint == trustedFingerprint) {
            reply->ignoreSslErrors(errors);
        } else if (acceptCertificate && acceptCertificate(host, fingerprint)) {
            // The agreement is remembered for later requests of this object, and
            // certificateAccepted receives it for storing.
            trustedFingerprint = fingerprint;
            if (certificateAccepted)
                certificateAccepted(host, fingerprint);
            reply->ignoreSslErrors(errors);
        } else {
            // The finished handler reads this flag to classify the failure as Certificate.
            reply->setProperty("certificateRefused", true);
        }
    });
    // The cap holds while the reply arrives, not only at its end.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes) {
            reply->setProperty("tooLarge", true);
            // The abort still emits finished, where tooLarge turns the result into BadReply.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, pathAndQuery, withLogin, done] {
        // deleteLater, since this runs inside the reply's own signal.
        reply->deleteLater();
        WebResult r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Reading one byte past the cap lets an oversized body be caught below even without a
        // progress report.
        const QByteArray body = reply->isOpen() ? reply->read(kMaxReplyBytes + 1) : QByteArray();
        if (reply->property("tooLarge").toBool()) {
            r.kind = WebResult::BadReply;
            done(r);
            return;
        }
        // Only the anonymous try is repeated, once, with the same done. A 401 on the retry has
        // withLogin true and becomes WrongLogin.
        if (r.status == 401 && !withLogin) {
            get(pathAndQuery, true, done);
            return;
        }
        // Status 0 means no HTTP reply arrived at all.
        if (r.status == 0 && (reply->property("certificateRefused").toBool()
                              || reply->error() == QNetworkReply::SslHandshakeFailedError)) {
            r.kind = WebResult::Certificate;
            r.message = reply->errorString();
        } else if (r.status == 0) {
            r.kind = WebResult::NotReachable;
            r.message = reply->errorString();
        } else if (r.status == 401) {
            r.kind = WebResult::WrongLogin;
        } else if (r.status == 403) {
            r.kind = WebResult::Forbidden;
        } else if (r.status >= 500) {
            r.kind = WebResult::ServerError;
        } else if (r.status < 200 || r.status > 299) {
            // This covers 1xx and 3xx, as redirects are not followed.
            r.kind = WebResult::HttpError;
        } else if (body.size() > kMaxReplyBytes) {
            r.kind = WebResult::BadReply;
        } else {
            bool wellFormed = false;
            r.fields = simpleElements(body, &wellFormed);
            // The fields read before a parse error stay in r.fields.
            if (!wellFormed)
                r.kind = WebResult::BadReply;
        }
        done(r);
    });
}

WebResult ReceiverWebInterface::judge(const WebResult &raw, const QString &what)
{
    // Example: NotReachable with message "Connection refused" and what "Reload" becomes "Reload:
    // The receiver's web interface is not reachable (Connection refused)."
    WebResult r = raw;
    switch (r.kind) {
    case WebResult::NotReachable:
        r.message = QStringLiteral("The receiver's web interface is not reachable (%1).").arg(r.message);
        break;
    case WebResult::WrongLogin:
        r.message = QStringLiteral("The receiver's web interface refused the login and password of the settings.");
        break;
    case WebResult::Forbidden:
        r.message = QStringLiteral("The receiver's web interface refuses this computer's address (403).");
        break;
    case WebResult::ServerError:
        r.message = QStringLiteral("The receiver's web interface failed (HTTP %1).").arg(r.status);
        break;
    case WebResult::HttpError:
        r.message = QStringLiteral("The receiver's web interface answered HTTP %1.").arg(r.status);
        break;
    case WebResult::BadReply:
        r.message = QStringLiteral("The receiver's web interface sent a reply that is not its XML.");
        break;
    case WebResult::Certificate:
        r.message = QStringLiteral("The receiver's web interface has a certificate that was not accepted (%1).")
                        .arg(r.message);
        break;
    case WebResult::StateFalse:
    case WebResult::Ok:
        break;
    }
    // Ok keeps its message as it came, usually empty; every other kind is prefixed with what.
    if (r.kind != WebResult::Ok)
        r.message = what + QStringLiteral(": ") + r.message;
    return r;
}

void ReceiverWebInterface::reloadServices(Done done)
{
    get(QStringLiteral("/web/servicelistreload?mode=3"), false, [done](const WebResult &raw) {
        WebResult r = judge(raw, QStringLiteral("Reload"));
        // e2state is looked at only after a 2xx well-formed reply. "True" stays Ok with
        // e2statetext as the message, "False" becomes StateFalse with that text, and anything
        // else, or a missing e2state, becomes BadReply. Since judge has already run, these
        // messages carry no prefix.
        if (r.kind == WebResult::Ok) {
            const QString state = r.fields.value(QStringLiteral("e2state"));
            r.message = r.fields.value(QStringLiteral("e2statetext"));
            if (state == QLatin1String("False")) {
                r.kind = WebResult::StateFalse;
            } else if (state != QLatin1String("True")) {
                r.kind = WebResult::BadReply;
                r.message = QStringLiteral("Reload: the receiver's web interface sent no e2state.");
            }
        }
        done(r);
    });
}

void ReceiverWebInterface::restartGui(Done done)
{
    get(QStringLiteral("/web/powerstate?newstate=3"), false,
        [done](const WebResult &raw) { done(judge(raw, QStringLiteral("Restart"))); });
}

void ReceiverWebInterface::about(Done done)
{
    get(QStringLiteral("/web/about"), false, [done](const WebResult &raw) { done(judge(raw, QStringLiteral("About"))); });
}
