#pragma once
// PaneFeed: turns the bytes a Telnet server sends into the console pane's lines, in batches the pane can
// take without freezing the window. Every received chunk goes through three stateful steps:
//  - terminal escape sequences (CSI such as colours and cursor moves, OSC such as window titles, and the
//    short two-byte ones) are taken out, also when they are split across reads;
//  - the line rule of output_assembly.h (a CR ends a line, an LF right after it in the same chunk goes);
//  - the bytes of each line are read as UTF-8 where they are valid UTF-8, else byte by byte as Latin-1;
//    a character split across two reads waits for its remaining bytes.
// A line without a line end is cut into pieces of at most maxPiece characters, and of the lines waiting
// to be shown only the last maxLines are kept: the pane keeps no more than that anyway.
#include "output_assembly.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace output {

// The longest piece of a line without a line end that the pane shows as one line.
constexpr int kMaxPiece = 4000;

// Takes terminal escape sequences out of a byte stream.
class EscapeFilter
{
public:
    QByteArray feed(QByteArrayView bytes);

private:
    enum class State { Text, Escape, EscapeIntermediate, Csi, Osc, OscEscape };
    State m_state = State::Text;
    int m_length = 0; // bytes of the sequence so far: a sequence that never ends is given up
};

// Reads bytes as UTF-8 where they are valid, else as Latin-1, keeping an incomplete last character.
class Utf8Reader
{
public:
    QString feed(QByteArrayView bytes);
    // The kept bytes of an incomplete character, as Latin-1: no further read will complete them.
    QString flush();
    bool holdsBytes() const { return !m_held.isEmpty(); }

private:
    QByteArray m_held;
};

class PaneFeed
{
public:
    explicit PaneFeed(int maxLines = kMaxLines, int maxPiece = kMaxPiece) : m_maxLines(maxLines), m_maxPiece(maxPiece) {}

    void feed(QByteArrayView chunk);
    // Shows the bytes of an incomplete character that are still waiting, as Latin-1.
    void flushHeldBytes();
    bool holdsBytes() const { return m_utf8.holdsBytes() || !m_raw.isEmpty(); }

    // What the pane has to show since the last take: with clearsPane the pane is emptied first; with
    // continuesLine the first block continues the pane's last line, otherwise every block is a new line.
    struct Batch {
        bool clearsPane = false;
        bool continuesLine = true;
        QStringList blocks;
        bool isEmpty() const { return !clearsPane && continuesLine && (blocks.isEmpty() || (blocks.size() == 1 && blocks.first().isEmpty())); }
    };
    bool hasPending() const;
    // At most about maxChars characters in at most maxBlocks blocks (whole blocks, at least one; negative:
    // no limit); the rest waits for the next take.
    Batch take(qsizetype maxChars = -1, qsizetype maxBlocks = -1);

private:
    // Received bytes wait unread up to this size, so that lines a flood pushes out are never read.
    static constexpr qsizetype kMaxRawBytes = 1 << 20;
    void process();
    void appendText(const QString &text);
    void startLine();
    void trim();

    int m_maxLines;
    int m_maxPiece;
    EscapeFilter m_escapes;
    Utf8Reader m_utf8;
    QByteArray m_raw; // received, escape sequences taken out, not yet made into lines
    QStringList m_pending{QString()}; // the last one is the open line
    bool m_clearsPane = false;
    bool m_continuesLine = true;
    qsizetype m_lineLength = 0; // characters of the open line, shown or waiting
};

// Applies a batch to a list of lines, as the pane does (for the command line and the tests).
void apply(QStringList &lines, const PaneFeed::Batch &batch, qsizetype maxLines = kMaxLines);

} // namespace output
