#pragma once
// Run-time translation of captions from ".lng" files (INI layout, UTF-8) in the program folder.
//
//   [TForm1]                 one section per form class
//   BitBtn2=Parse to xml     an object's caption (button, label, check box, group box, menu, tab page)
//   ToolButton4.Hint=...     its tool tip
//   Form1=Sarvento           the window's own title
//   [ResourceStrings]
//   Invalid url=...          a message text, keyed by its English text
#include <QHash>
#include <QString>
#include <QStringList>

class QWidget;

class LanguageFile
{
public:
    bool load(const QString &path);
    QString value(const QString &section, const QString &key) const;
    QStringList keys(const QString &section) const;

private:
    QHash<QString, QHash<QString, QString>> m_sections;
    QHash<QString, QStringList> m_order;
};

class Translation
{
public:
    static Translation &instance();

    // Lists the ".lng" files of the folder; applies the active language's file when it is among them,
    // otherwise the first one found (in name order). Returns the applied language, empty for none.
    QString useFolder(const QString &folder);
    void apply(QWidget *form, const QString &formClass) const;
    QString message(const QString &english) const;
    QString language() const { return m_language; }

private:
    QString m_language = QStringLiteral("dvd");
    bool m_loaded = false;
    LanguageFile m_file;
};
