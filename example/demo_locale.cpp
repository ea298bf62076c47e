/*
 * Chooses the locale the demo runs under and loads Qt's own translations for it. apply must run
 * before Qt reads the environment; loadQtTexts comes later, as it needs the application object and
 * the default QLocale.
 */
#include "demo_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

namespace DemoLocale {

QByteArray language(const QByteArray &name)
{
    QByteArray language = name;
    // Each mark is cut in turn, so "de_DE@euro", which has no dot, still loses its modifier.
    for (const char end : {'.', '@'}) {
        const qsizetype at = language.indexOf(end);
        if (at >= 0)
            language.truncate(at);
    }
    return language.isEmpty() ? QByteArrayLiteral("zh_CN") : language;
}

void apply(int argc, char **argv)
{
    QByteArray name;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // A final --locale without a value is ignored, and when the option is repeated the last
        // one wins.
        if (arg == "--locale" && i + 1 < argc)
            name = argv[i + 1];
        else if (arg.startsWith("--locale="))
            name = arg.mid(int(qstrlen("--locale=")));
    }
    const QByteArray chosen = language(name);
    // Both are set, because an inherited LANGUAGE would outrank LC_ALL for translated texts.
    qputenv("LC_ALL", chosen + ".UTF-8");
    qputenv("LANGUAGE", chosen);
}

QTranslator *loadQtTexts(QCoreApplication &app)
{
    auto *texts = new QTranslator(&app);
    if (!texts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(texts)) {
        delete texts;
        return nullptr;
    }
    return texts;
}

}  // namespace DemoLocale
