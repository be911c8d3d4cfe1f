// Transponders tab: what the window would lose when it closes, and saving it first.
#include "transponders_tab.h"
#include "form1.h"
#include "ui_form1.h"

#include "catalogue_model.h"

void TranspondersTab::watchCatalogueChanges()
{
    // Rows added, removed or replaced, or their texts edited. Ticks, order and column widths are no work
    // to lose: loading sorts the rows anyway, and ticks are set at every start.
    auto changed = [this] { m_catalogueChanged = true; };
    connect(m_catalogue, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_catalogue, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m_catalogue, &QAbstractItemModel::modelReset, this, changed);
    connect(m_catalogue, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (roles != QList<int>{Qt::CheckStateRole})
                    m_catalogueChanged = true;
            });
}

void TranspondersTab::markXmlUnchanged(const QStringList &lines) { m_xmlSavedText = lines.join(QLatin1Char('\n')); }

void TranspondersTab::markUnchanged()
{
    markXmlUnchanged(xmlPaneLines());
    m_catalogueChanged = false;
}

namespace {
bool xmlChanged(const TranspondersTab &tab, const QString &saved) { return tab.xmlPaneLines().join(QLatin1Char('\n')) != saved; }
} // namespace

bool TranspondersTab::hasUnsavedChanges() const
{
    return m_scraperBusy || m_catalogueChanged || xmlChanged(*this, m_xmlSavedText);
}

QString TranspondersTab::unsavedChangesText() const
{
    QStringList what;
    if (m_scraperBusy || xmlChanged(*this, m_xmlSavedText))
        what << QStringLiteral("The xml text has changed since it was last loaded or saved (Save xml).");
    if (m_catalogueChanged)
        what << QStringLiteral("The satellite list has changed since it was last loaded or saved (Save satellites).");
    return what.join(QLatin1Char('\n'));
}

bool TranspondersTab::saveChanges()
{
    if ((m_scraperBusy || xmlChanged(*this, m_xmlSavedText)) && !saveXml())
        return false;
    if (m_catalogueChanged && !saveCatalogue())
        return false;
    return true;
}
