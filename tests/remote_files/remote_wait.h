#pragma once
// Runs one RemoteFiles operation to its end in a local event loop, for tests.
#include "remote_files.h"

#include <QEventLoop>
#include <QTimer>

namespace remote_wait {

struct Outcome {
    RemoteResult result;
    RemoteEntryList entries;
    bool ended = false;
    bool endedInsideCall = false; // the callback ran before the asking call returned
};

// ask(done) starts one operation with done as its callback.
inline Outcome run(const std::function<void(RemoteFiles::Listed)> &ask, int timeoutMs = 20000)
{
    Outcome o;
    QEventLoop loop;
    bool inside = true;
    ask([&](const RemoteResult &r, const RemoteEntryList &entries) {
        o.result = r;
        o.entries = entries;
        o.ended = true;
        o.endedInsideCall = inside;
        loop.quit();
    });
    inside = false;
    if (!o.ended) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return o;
}

// The same for operations with a plain callback.
inline Outcome runDone(const std::function<void(RemoteFiles::Done)> &ask, int timeoutMs = 20000)
{
    return run([&](RemoteFiles::Listed listed) { ask([listed](const RemoteResult &r) { listed(r, {}); }); }, timeoutMs);
}

inline const RemoteEntry *find(const RemoteEntryList &entries, const QString &name)
{
    for (const RemoteEntry &e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

} // namespace remote_wait
