/*
 * Looks for Qt's base catalogue folder by folder and stops at the first one that both loads and
 * installs; a candidate that fails is deleted before the next is tried.
 */
#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

bool installQtTranslation(QCoreApplication *app)
{
    if (!app)
        return false;
    const QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                              QLibraryInfo::location(QLibraryInfo::TranslationsPath)};
    for (const QString &folder : folders) {
        // Parented to the application because installTranslator does not take ownership, and the
        // translator has to outlive this function.
        auto *translator = new QTranslator(app);
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder) && QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    qWarning() << "Qt's Chinese translation not found in" << folders;
    return false;
}
