/*
 * Keeps typed commands in order and a cursor into them for walking with older and newer, saving
 * the unfinished line when the walk starts.
 */
#include "command_history.h"

void CommandHistory::add(const QString &command)
{
    if (!command.isEmpty() && (m_commands.isEmpty() || m_commands.last() != command)) {
        m_commands.append(command);
        // The oldest command is dropped once there are more than kMaxCommands.
        if (m_commands.size() > kMaxCommands)
            m_commands.removeFirst();
    }
    // Every add, even one not kept, ends the walk and forgets the saved line.
    m_position = m_commands.size();
    m_draft.clear();
}

std::optional<QString> CommandHistory::older(const QString &current)
{
    if (m_position == 0)
        return std::nullopt;
    // The line being typed is saved only when the walk starts from the end.
    if (m_position == m_commands.size())
        m_draft = current;
    return m_commands.at(--m_position);
}

std::optional<QString> CommandHistory::newer()
{
    if (m_position >= m_commands.size())
        return std::nullopt;
    ++m_position;
    // Stepping past the newest command brings back the saved line.
    return m_position == m_commands.size() ? m_draft : m_commands.at(m_position);
}
