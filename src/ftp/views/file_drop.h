#pragma once
// Files dragged from the desktop onto a remote view: both views take them the same way.
#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace filedrop {

// Whether a drag may be taken: the view accepts drops and the drag carries addresses.
inline bool offersFiles(bool accept, const QMimeData *mime) { return accept && mime && mime->hasUrls(); }

// The local files among the dropped addresses; anything else (web addresses) is passed over.
inline QStringList localFiles(const QMimeData *mime)
{
    QStringList paths;
    if (mime)
        for (const QUrl &url : mime->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    return paths;
}

} // namespace filedrop
