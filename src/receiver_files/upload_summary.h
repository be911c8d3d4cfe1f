#pragma once
// What an upload of satellites.xml is about to do, for the question before it: the files it replaces,
// what it sends against what the receiver has now (its backup), and the problems found in the text.
#include <QString>
#include <QStringList>

namespace receiver_files {

// Satellites and transponders as the receiver reads them (the satellites.xml check's counts).
struct XmlCounts {
    int satellites = 0;
    qint64 transponders = 0;
};

struct UploadSummary {
    QStringList targets;       // the receiver's files that the upload replaces
    XmlCounts sent;            // in the pane's text
    bool receiverHasFile = false;
    XmlCounts current;         // the receiver's copy as backed up, when it has one
    QStringList problems;      // found by the check of the text (at most a few, then how many more)
    // A text without any transponder, or with problems, is most likely not meant to be sent.
    bool cancelByDefault() const { return sent.transponders == 0 || !problems.isEmpty(); }
    QString text() const;
};

// "+2 satellites", "-1 transponder", "no change in transponders".
QString differenceText(qint64 now, qint64 before, const QString &singular, const QString &plural);

// The summary of an upload of these lines over the receiver's copy (its bytes; receiverHasFile false
// when it had none), with the check's problems of the lines.
UploadSummary summarizeUpload(const QStringList &targets, const QStringList &lines, bool receiverHasFile,
                              const QByteArray &receiverCopy);

} // namespace receiver_files
