/*
 * Provides blocking helpers for tests built on one pattern. wait gives start a callback that
 * stores the result and quits a local loop, and runs that loop only if the callback has not
 * already been called. open and list wrap connectToHost and list, and list copies the entries into
 * the caller's list before it reports the result.
 */
#pragma once
// Runs RemoteFiles operations to their end for a test, with a generous limit so a hang fails instead.
#include "remote_files.h"

#include <QEventLoop>
#include <QTimer>

namespace remote_wait {

inline RemoteResult wait(const std::function<void(RemoteFiles::Done)> &start, int limitMs = 120000)
{
    QEventLoop loop;
    // This preset TimedOut result is what comes back when the limit passes and no callback has
    // run.
    RemoteResult result{RemoteError::TimedOut, QStringLiteral("the test's own limit passed")};
    bool ended = false;
    start([&](const RemoteResult &r) {
        result = r;
        ended = true;
        loop.quit();
    });
    if (!ended) {
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result;
}

inline RemoteResult open(RemoteFiles &files, const RemoteEndpoint &ep)
{
    return wait([&](RemoteFiles::Done d) { files.connectToHost(ep, d); });
}

inline RemoteResult list(RemoteFiles &files, const QString &folder, RemoteEntryList *entries)
{
    return wait([&](RemoteFiles::Done d) {
        files.list(folder, [d, entries](const RemoteResult &r, const RemoteEntryList &l) {
            *entries = l;
            d(r);
        });
    });
}

} // namespace remote_wait
