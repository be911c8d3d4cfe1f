/*
 * Reads an INI-style language file into per-section key/value maps, keeping each section's keys in
 * the order they first appear, and uses those maps to set captions and tool tips on a form's
 * objects by object name. Translation is one shared instance: useFolder picks and loads a file,
 * then apply walks a form section's keys in file order and message looks texts up in
 * ResourceStrings. Until a load succeeds, both leave the English text in place.
 */
#include "translation.h"

#include "bounded_file.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>

bool LanguageFile::load(const QString &path)
{
    QByteArray bytes;
    if (const QString error = boundedfile::read(path, &bytes); !error.isEmpty()) {
        qWarning("%s", qPrintable(error)); // the window keeps its own captions
        return false;
    }
    // The maps are cleared only after the read succeeded, so a failed read keeps the previous
    // language's entries.
    m_sections.clear();
    m_order.clear();
    QString section;
    const QStringList lines = QString::fromUtf8(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' and lines that start with '=', which would give an empty key.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // A repeated key keeps its first place in the order, but its last value wins: "A=x" then
        // "A=y" gives keys [A] with value "y".
        if (!m_sections[section].contains(key))
            m_order[section].append(key);
        // Only the whole line was trimmed, so "A= x" keeps the space before the x.
        m_sections[section].insert(key, line.mid(eq + 1));
    }
    return true;
}

QString LanguageFile::value(const QString &section, const QString &key) const
{
    return m_sections.value(section).value(key);
}

QStringList LanguageFile::keys(const QString &section) const { return m_order.value(section); }

Translation &Translation::instance()
{
    static Translation t;
    return t;
}

QString Translation::useFolder(const QString &folder)
{
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.lng")}, QDir::Files | QDir::Readable, QDir::Name);
    if (files.isEmpty()) {
        m_loaded = false;
        return QString();
    }
    QString chosen = files.first();
    // The last file whose name without ".lng" matches the active language, in any case, is chosen;
    // with no match the first file by name stays chosen.
    for (const QString &f : files)
        if (f.chopped(4).compare(m_language, Qt::CaseInsensitive) == 0)
            chosen = f;
    // On a failed load, m_loaded and m_language keep their earlier values.
    if (!m_file.load(QDir(folder).filePath(chosen)))
        return QString();
    m_loaded = true;
    m_language = chosen.chopped(4);
    return m_language;
}

static void setCaption(QObject *o, const QString &text)
{
    if (auto *w = qobject_cast<QWidget *>(o); w && w->isWindow()) {
        w->setWindowTitle(text);
    } else if (auto *b = qobject_cast<QAbstractButton *>(o)) {
        b->setText(text);
    } else if (auto *l = qobject_cast<QLabel *>(o)) {
        l->setText(text);
    } else if (auto *g = qobject_cast<QGroupBox *>(o)) {
        g->setTitle(text);
    } else if (auto *m = qobject_cast<QMenu *>(o)) {
        m->setTitle(text);
    } else if (auto *a = qobject_cast<QAction *>(o)) {
        a->setText(text);
    } else if (auto *page = qobject_cast<QWidget *>(o)) {
        // A tab page: its caption is the tab's title.
        for (QObject *p = page->parent(); p; p = p->parent())
            if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
                const int i = tabs->indexOf(page);
                if (i >= 0)
                    tabs->setTabText(i, text);
                break;
            }
    }
}

void Translation::apply(QWidget *form, const QString &formClass) const
{
    if (!m_loaded)
        return;
    for (const QString &key : m_file.keys(formClass)) {
        QString name = key;
        QString property = QStringLiteral("Caption");
        // "ToolButton4.Hint" splits into the name ToolButton4 and the property Hint; a key with no
        // dot means Caption. A leading dot keeps the whole key as the name.
        if (const qsizetype dot = key.indexOf(QLatin1Char('.')); dot > 0) {
            name = key.left(dot);
            property = key.mid(dot + 1);
        }
        // The form itself is matched by its own object name, as in "Form1=...".
        QObject *o = form->objectName() == name ? form : form->findChild<QObject *>(name);
        if (!o)
            continue;
        const QString text = m_file.value(formClass, key);
        // Properties other than Hint and Caption are ignored.
        if (property.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0) {
            if (auto *w = qobject_cast<QWidget *>(o))
                w->setToolTip(text);
            else if (auto *a = qobject_cast<QAction *>(o))
                a->setToolTip(text);
        } else if (property.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
            setCaption(o, text);
        }
    }
}

QString Translation::message(const QString &english) const
{
    if (!m_loaded)
        return english;
    const QString t = m_file.value(QStringLiteral("ResourceStrings"), english);
    // An empty or absent translation falls back to the English text.
    return t.isEmpty() ? english : t;
}
