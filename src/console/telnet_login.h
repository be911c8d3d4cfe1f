#pragma once
// Types the login and the password when the server asks for them. Text typed before the server's
// login program runs is thrown away by it (it flushes its terminal input before each prompt), and
// on a server that gives a shell without asking, a password typed blindly would run as a command
// and show in clear. So each is typed once, in answer to its prompt.
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

class TelnetLogin
{
public:
    // Waiting: for a prompt, or after the password for the shell's prompt (Done) or another
    // login prompt (Refused).
    enum class State { Idle, Waiting, Done, Refused };

    enum class Prompt { Login, Password };

    // Arms the login for a new connection.
    void start();
    void stop() { m_state = State::Idle; }
    State state() const { return m_state; }
    bool passwordTyped() const { return m_passwordTyped; }

    // Feeds received text; returns what to type now, if the text ends in a prompt not yet answered.
    // The caller reads the login or the password at that moment.
    std::optional<Prompt> feed(QByteArrayView text);

private:
    State m_state = State::Idle;
    QByteArray m_partial; // the text since the last line end: a prompt may come in pieces
    bool m_loginTyped = false;
    bool m_passwordTyped = false;
};
