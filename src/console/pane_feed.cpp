#include "pane_feed.h"

namespace output {

namespace {
constexpr char kEsc = 0x1b;
constexpr char kBel = 0x07;
// Longer sequences are not terminal control but garbage; they are given up and the text goes on.
// (A CSI's parameter bytes are dropped however many there are: any other byte ends it.)
constexpr int kMaxIntermediate = 16;
constexpr int kMaxOsc = 4096;
} // namespace

QByteArray EscapeFilter::feed(QByteArrayView bytes)
{
    if (m_state == State::Text && !bytes.contains(kEsc)) // the common case: plain text
        return bytes.toByteArray();
    QByteArray out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        switch (m_state) {
        case State::Text:
            if (ch == kEsc) {
                m_state = State::Escape;
                m_length = 1;
            } else {
                out.append(ch);
            }
            break;
        case State::Escape:
            ++m_length;
            if (ch == '[')
                m_state = State::Csi;
            else if (ch == ']')
                m_state = State::Osc;
            else if (c >= 0x20 && c <= 0x2f)
                m_state = State::EscapeIntermediate; // as in ESC ( B
            else if (c >= 0x30 && c <= 0x7e)
                m_state = State::Text; // a two-byte sequence
            else { // not a sequence: the byte is text again
                m_state = State::Text;
                if (ch != kEsc)
                    out.append(ch);
                else
                    m_state = State::Escape;
            }
            break;
        case State::EscapeIntermediate:
            ++m_length;
            if (c >= 0x30 && c <= 0x7e)
                m_state = State::Text;
            else if (!(c >= 0x20 && c <= 0x2f) || m_length > kMaxIntermediate) {
                m_state = State::Text;
                out.append(ch);
            }
            break;
        case State::Csi:
            ++m_length;
            if (c >= 0x40 && c <= 0x7e)
                m_state = State::Text; // the final byte
            else if (c < 0x20 || c > 0x7e) {
                // A line end or other control byte inside the sequence is text as usual.
                m_state = State::Text;
                if (ch == kEsc) {
                    m_state = State::Escape;
                    m_length = 1;
                } else {
                    out.append(ch);
                }
            }
            break;
        case State::Osc:
            ++m_length;
            if (ch == kBel)
                m_state = State::Text;
            else if (ch == '\r' || ch == '\n') { // a title never holds a line end: the text goes on
                m_state = State::Text;
                out.append(ch);
            } else if (ch == kEsc)
                m_state = State::OscEscape;
            else if (m_length > kMaxOsc)
                m_state = State::Text;
            break;
        case State::OscEscape: // ESC \ ends it; any other byte goes on as the string's
            ++m_length;
            m_state = ch == '\\' || m_length > kMaxOsc ? State::Text : State::Osc;
            break;
        }
    }
    return out;
}

namespace {
// The length of the UTF-8 sequence that the lead byte starts, or 0 when it is no lead byte.
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xc2 && lead <= 0xdf)
        return 2;
    if (lead >= 0xe0 && lead <= 0xef)
        return 3;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 4;
    return 0;
}

// Whether bytes[1..n) may continue the lead byte: continuation bytes, and no overlong form, surrogate or
// value above U+10FFFF (their second byte's range is narrower).
bool validContinuation(const unsigned char *s, qsizetype n)
{
    for (qsizetype i = 1; i < n; ++i)
        if ((s[i] & 0xc0) != 0x80)
            return false;
    if (n < 2)
        return true;
    const unsigned char lead = s[0], second = s[1];
    if (lead == 0xe0 && second < 0xa0)
        return false;
    if (lead == 0xed && second > 0x9f)
        return false;
    if (lead == 0xf0 && second < 0x90)
        return false;
    if (lead == 0xf4 && second > 0x8f)
        return false;
    return true;
}
} // namespace

QString Utf8Reader::feed(QByteArrayView bytes)
{
    QByteArrayView data = bytes;
    QByteArray joined;
    if (!m_held.isEmpty()) {
        joined = m_held + bytes.toByteArray();
        data = joined;
        m_held.clear();
    }
    QString out;
    out.reserve(data.size());
    const auto *s = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype n = data.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // A run of ASCII at once: the common case.
            qsizetype j = i + 1;
            while (j < n && s[j] < 0x80)
                ++j;
            out += QLatin1StringView(data.constData() + i, j - i);
            i = j;
            continue;
        }
        const int len = sequenceLength(c);
        if (len == 0) {
            out += QChar(c);
            ++i;
            continue;
        }
        const qsizetype have = std::min<qsizetype>(len, n - i);
        if (!validContinuation(s + i, have)) {
            out += QChar(c);
            ++i;
            continue;
        }
        if (have < len) { // the rest comes with the next read
            m_held = data.sliced(i).toByteArray();
            break;
        }
        out += QString::fromUtf8(data.constData() + i, len);
        i += len;
    }
    return out;
}

QString Utf8Reader::flush()
{
    const QString text = QString::fromLatin1(m_held);
    m_held.clear();
    return text;
}

void PaneFeed::feed(QByteArrayView chunk)
{
    const QByteArray text = m_escapes.feed(chunk);
    if (text.isEmpty())
        return;
    // An LF that starts a read after a read that ended in CR is text, so the two reads are not joined.
    if (m_raw.endsWith('\r') && text.startsWith('\n'))
        process();
    m_raw += text;
    if (m_raw.size() > kMaxRawBytes)
        process();
}

// Turns the bytes received so far into lines. Lines that later line ends of the same bytes push out
// of the last maxLines are never shown, so they are skipped unread: a flood costs what the pane keeps.
void PaneFeed::process()
{
    if (m_raw.isEmpty())
        return;
    const QByteArray text = std::exchange(m_raw, QByteArray());
    const qsizetype n = text.size();
    qsizetype pos = 0;
    qsizetype ends = 0;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (text.at(i) == '\r' && ++ends > m_maxLines) {
            m_pending = QStringList{QString()};
            m_lineLength = 0;
            m_utf8.flush();
            m_clearsPane = true;
            m_continuesLine = true;
            pos = i;
            break;
        }
    }
    for (;;) {
        const qsizetype cr = text.indexOf('\r', pos);
        const qsizetype end = cr < 0 ? n : cr;
        appendText(m_utf8.feed(QByteArrayView(text).sliced(pos, end - pos)));
        if (cr < 0)
            break;
        appendText(m_utf8.flush()); // a line end cuts an incomplete character
        startLine();
        pos = cr + 1;
        if (pos < n && text.at(pos) == '\n')
            ++pos;
        if (pos >= n)
            break;
    }
    trim();
}

void PaneFeed::flushHeldBytes()
{
    process();
    appendText(m_utf8.flush());
}

void PaneFeed::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_pending.last().isNull() && text.size() <= m_maxPiece) { // a new line: shared, not copied
        m_pending.last() = text;
        m_lineLength = text.size();
        return;
    }
    qsizetype from = 0;
    while (from < text.size()) {
        if (m_lineLength >= m_maxPiece)
            startLine();
        qsizetype take = std::min<qsizetype>(m_maxPiece - m_lineLength, text.size() - from);
        // A surrogate pair stays in one piece.
        if (from + take < text.size() && text.at(from + take - 1).isHighSurrogate()) {
            if (take > 1) {
                --take;
            } else if (m_lineLength > 0) {
                startLine();
                continue;
            } else {
                take = 2;
            }
        }
        m_pending.last() += QStringView(text).sliced(from, take);
        m_lineLength += take;
        from += take;
    }
}

void PaneFeed::startLine()
{
    m_pending.append(QString());
    m_lineLength = 0;
}

void PaneFeed::trim()
{
    // Trimmed in steps, so that a flood of short lines costs no more than its own size.
    if (m_pending.size() > qsizetype(m_maxLines) + m_maxLines / 8 + 1) {
        m_pending.remove(0, m_pending.size() - m_maxLines);
        m_clearsPane = true;
        m_continuesLine = true;
    }
}

bool PaneFeed::hasPending() const
{
    return !m_raw.isEmpty() || m_clearsPane || !m_continuesLine || m_pending.size() > 1 || !m_pending.first().isEmpty();
}

PaneFeed::Batch PaneFeed::take(qsizetype maxChars, qsizetype maxBlocks)
{
    process();
    if (m_pending.size() > m_maxLines) {
        m_pending.remove(0, m_pending.size() - m_maxLines);
        m_clearsPane = true;
        m_continuesLine = true;
    }
    Batch batch;
    batch.clearsPane = m_clearsPane;
    batch.continuesLine = m_continuesLine;
    qsizetype count = 0, chars = 0;
    while (count < m_pending.size()
           && (count == 0
               || ((maxChars < 0 || chars + m_pending.at(count).size() <= maxChars)
                   && (maxBlocks < 0 || count < maxBlocks))))
        chars += m_pending.at(count++).size();
    if (count == m_pending.size()) {
        batch.blocks.swap(m_pending);
        m_pending = QStringList{QString()};
        m_continuesLine = true; // the open line goes on in the pane
    } else {
        batch.blocks = m_pending.mid(0, count);
        m_pending.remove(0, count);
        m_continuesLine = false;
    }
    m_clearsPane = false;
    return batch;
}

void apply(QStringList &lines, const PaneFeed::Batch &batch, qsizetype maxLines)
{
    if (batch.clearsPane)
        lines.clear();
    qsizetype i = 0;
    if (batch.continuesLine && !batch.blocks.isEmpty()) {
        if (lines.isEmpty())
            lines.append(QString());
        lines.last() += batch.blocks.first();
        i = 1;
    }
    for (; i < batch.blocks.size(); ++i)
        lines.append(batch.blocks.at(i));
    if (lines.isEmpty())
        lines.append(QString());
    if (maxLines > 0 && lines.size() > maxLines)
        lines.remove(0, lines.size() - maxLines);
}

} // namespace output
