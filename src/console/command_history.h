#pragma once
// The commands typed in this session, walked with Up and Down as in a shell: Up from the line being
// typed goes to the last command, Down past the newest brings the unfinished line back.
#include <QString>
#include <QStringList>
#include <optional>

class CommandHistory
{
public:
    static constexpr int kMaxCommands = 500;

    // An empty command, or the same as the one before, is not kept again.
    void add(const QString &command);
    // The older command, given what the line holds now; nothing at the oldest.
    std::optional<QString> older(const QString &current);
    // The newer command, or the unfinished line after the newest; nothing when not walking.
    std::optional<QString> newer();
    QStringList commands() const { return m_commands; }

private:
    QStringList m_commands;
    qsizetype m_position = 0; // m_commands.size(): at the line being typed
    QString m_draft;
};
