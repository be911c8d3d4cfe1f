#include "telnet_login.h"

namespace {

bool endsWithPrompt(const QByteArray &line, const char *word)
{
    const QByteArray text = line.trimmed().toLower();
    // "Last login: <date>" follows a good password; a read may end right after its colon.
    return text.endsWith(word) && !text.startsWith("last login:");
}

} // namespace

void TelnetLogin::start()
{
    m_state = State::Waiting;
    m_partial.clear();
    m_loginTyped = false;
    m_passwordTyped = false;
}

std::optional<TelnetLogin::Prompt> TelnetLogin::feed(QByteArrayView text)
{
    if (m_state != State::Waiting)
        return std::nullopt;
    const qsizetype end = std::max(text.lastIndexOf('\r'), text.lastIndexOf('\n'));
    if (end >= 0)
        m_partial = text.sliced(end + 1).toByteArray();
    else
        m_partial += text.toByteArray();
    if (m_partial.size() > 256) // a prompt is short; keep only its possible tail
        m_partial = m_partial.right(256);

    if (m_passwordTyped && !m_partial.trimmed().isEmpty() && QByteArrayView("$#>%").contains(m_partial.trimmed().back())) {
        m_state = State::Done; // a shell prompt: logged in
        return std::nullopt;
    }
    if (endsWithPrompt(m_partial, "login:") || endsWithPrompt(m_partial, "username:")) {
        m_partial.clear();
        if (m_passwordTyped) { // asked again after the password: the server refused it
            m_state = State::Refused;
            return std::nullopt;
        }
        if (m_loginTyped)
            return std::nullopt;
        m_loginTyped = true;
        return Prompt::Login;
    }
    if (endsWithPrompt(m_partial, "password:")) {
        m_partial.clear();
        if (m_passwordTyped)
            return std::nullopt;
        m_passwordTyped = true;
        return Prompt::Password;
    }
    return std::nullopt;
}
