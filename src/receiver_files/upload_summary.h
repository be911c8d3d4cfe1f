#pragma once
// What an upload of satellites.xml is about to do, for the question before it: the files it replaces,
// what it sends against what the receiver has now (its backup), and the problems found in the text.
#include <QString>
#include <QStringList>

namespace receiver_files {

struct XmlCounts {
    int satellites = 0;
    int transponders = 0;
};
// Counts the <sat> and <transponder> elements of a satellites.xml text (also of a broken one).
XmlCounts countSatellites(const QString &text);

struct UploadSummary {
    QStringList targets;       // the receiver's files that the upload replaces
    XmlCounts sent;            // in the pane's text
    bool receiverHasFile = false;
    XmlCounts current;         // the receiver's copy as backed up, when it has one
    QStringList problems;      // found by the check of the text
    // A text without any transponder, or with problems, is most likely not meant to be sent.
    bool cancelByDefault() const { return sent.transponders == 0 || !problems.isEmpty(); }
    QString text() const;
};

// "+2 satellites", "-1 transponder", "no change in transponders".
QString differenceText(int now, int before, const QString &singular, const QString &plural);

} // namespace receiver_files
