/*
 * Filters a Telnet byte stream one byte at a time through a small state machine whose state
 * survives between feed calls. Plain bytes go to the text. An IAC hands the next byte to command,
 * which either ends the command or moves on to an option byte or a subnegotiation. The option byte
 * is answered through answer, and the end of a subnegotiation may produce a terminal-type reply.
 * reset returns the machine to plain text for a new connection.
 */
#include "telnet_filter.h"

namespace telnet {

void Filter::reset()
{
    m_state = State::Text;
    m_verb = 0;
    m_subLength = 0;
    m_subLast = 0;
}

void Filter::answer(unsigned char verb, unsigned char option, QByteArray &out) const
{
    // The client accepts the server's ECHO and END_OF_RECORD and offers ECHO and TERMINAL_TYPE,
    // refusing every other option. It acknowledges WONT with DONT and DONT with WONT.
    unsigned char reply = 0;
    switch (verb) {
    case WILL:
        reply = (option == OPT_ECHO || option == OPT_END_OF_RECORD) ? DO : DONT;
        break;
    case DO:
        reply = (option == OPT_ECHO || option == OPT_TERMINAL_TYPE) ? WILL : WONT;
        break;
    case WONT:
        reply = DONT;
        break;
    case DONT:
        reply = WONT;
        break;
    default:
        return;
    }
    // For example, IAC DO 24 is answered with IAC WILL 24, and IAC WILL 3 is answered with IAC
    // DONT 3.
    out.append(char(IAC)).append(char(reply)).append(char(option));
}

// The byte right after an IAC.
void Filter::command(unsigned char byte, Result &r)
{
    switch (byte) {
    case IAC: // a doubled IAC is a data byte 255
        r.text.append(char(IAC));
        m_state = State::Text;
        break;
    case WILL:
    case WONT:
    case DO:
    case DONT:
        m_verb = byte;
        m_state = State::Option;
        break;
    case SB:
        m_subLength = 0;
        m_subLast = 0;
        m_state = State::Sub;
        break;
    default: // NOP, GA, a stray SE and the like carry nothing for a line console
        m_state = State::Text;
        break;
    }
}

Filter::Result Filter::feed(QByteArrayView bytes)
{
    Result r;
    r.text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // This is set for any 255 byte: a doubled data byte and an IAC inside a subnegotiation
        // count as well.
        if (b == IAC)
            r.sawIac = true;
        switch (m_state) {
        case State::Text:
            if (b == IAC)
                m_state = State::Iac;
            else
                r.text.append(c);
            break;
        case State::Iac:
            command(b, r);
            break;
        case State::Option:
            // m_verb persists across feed calls, so a verb and its option byte that arrive in
            // different reads still produce one answer.
            answer(m_verb, b, r.answers);
            m_state = State::Text;
            break;
        case State::Sub:
            if (b == IAC) {
                m_state = State::SubIac;
            } else {
                ++m_subLength;
                m_subLast = b;
            }
            break;
        case State::SubIac:
            if (b == SE) {
                // Only the length and last byte of the subnegotiation are checked. IAC SB 24 1 IAC
                // SE is answered with IAC SB 24 0, then the terminal type, then IAC SE.
                if (m_subLength >= 1 && m_subLast == TTYPE_SEND) {
                    r.answers.append(char(IAC)).append(char(SB)).append(char(OPT_TERMINAL_TYPE)).append(char(TTYPE_IS));
                    r.answers.append(m_terminalType);
                    r.answers.append(char(IAC)).append(char(SE));
                }
                m_state = State::Text;
            } else if (b == IAC) { // an escaped 255 inside the subnegotiation
                ++m_subLength;
                m_subLast = b;
                m_state = State::Sub;
            } else {
                // A subnegotiation broken off by another command: drop it and take the command.
                command(b, r);
            }
            break;
        }
    }
    return r;
}

} // namespace telnet
