#pragma once
// The Telnet byte filter (RFC 854): takes the bytes the server sent and splits them into the text
// for the user and the negotiation answers the client owes the server. It keeps no socket, so the
// rules can be checked with plain byte strings. A command split across two reads is completed by
// the next read: the filter remembers where it stopped.
#include <QByteArray>
#include <QByteArrayView>

namespace telnet {

constexpr unsigned char IAC = 255;
constexpr unsigned char DONT = 254;
constexpr unsigned char DO = 253;
constexpr unsigned char WONT = 252;
constexpr unsigned char WILL = 251;
constexpr unsigned char SB = 250;
constexpr unsigned char SE = 240;

constexpr unsigned char OPT_ECHO = 1;
constexpr unsigned char OPT_TERMINAL_TYPE = 24;
constexpr unsigned char OPT_END_OF_RECORD = 25;

constexpr unsigned char TTYPE_IS = 0;
constexpr unsigned char TTYPE_SEND = 1;

class Filter
{
public:
    explicit Filter(QByteArray terminalType = QByteArrayLiteral("dumb")) : m_terminalType(std::move(terminalType)) {}

    struct Result {
        QByteArray text;    // what is left for the user
        QByteArray answers; // to be written back to the server, in the order the requests came
        bool sawIac = false; // the read held at least one IAC byte
    };

    Result feed(QByteArrayView bytes);
    void reset(); // a new connection starts in plain text

private:
    enum class State { Text, Iac, Option, Sub, SubIac };
    void answer(unsigned char verb, unsigned char option, QByteArray &out) const;
    void command(unsigned char byte, Result &r);

    QByteArray m_terminalType;
    State m_state = State::Text;
    unsigned char m_verb = 0;
    // Of a subnegotiation only its length and last byte matter, so a server that never ends one
    // cannot make the client keep an ever-growing buffer.
    qsizetype m_subLength = 0;
    unsigned char m_subLast = 0;
};

} // namespace telnet
