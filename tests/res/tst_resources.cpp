// SPDX-License-Identifier: GPL-3.0-or-later
// The program's resources (res/): the icon compiled into the program and its theme files, the
// desktop entry and the AppStream entry, and the user's documents copied beside the built
// program.

#include "ui/AppIcon.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QXmlStreamReader>

namespace {

QString sourcePath(const QString& relative)
{
    return QStringLiteral(KELVARO_SOURCE_DIR "/") + relative;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The desktop entry's keys and their values, as written (localised keys with their [lang]).
QMap<QByteArray, QByteArray> desktopKeys(const QList<QByteArray>& lines)
{
    QMap<QByteArray, QByteArray> keys;
    for (const QByteArray& line : lines) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

// The AppStream entry's summaries by their xml:lang ("" for the English one).
QMap<QString, QString> appStreamSummaries()
{
    QMap<QString, QString> summaries;
    QXmlStreamReader xml(readAll(sourcePath(QStringLiteral("res/kelvaro.metainfo.xml"))));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"summary") {
            const QString language = xml.attributes().value(QLatin1String("xml:lang")).toString();
            summaries.insert(language, xml.readElementText());
        }
    }
    return summaries;
}

// The icon's drawings, one a size, as the theme folders and the compiled images name them.
QString iconFile(int size)
{
    return QStringLiteral("icons/hicolor/%1x%1/apps/kelvaro.png").arg(size);
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iconHasItsSizes_data();
    void iconHasItsSizes();
    void iconThemeFiles_data();
    void iconThemeFiles();
    void iconIsSharpAtScaleTwo();
    void scalableIconIsTheSource();
    void desktopEntry();
    void translatedEntries_data();
    void translatedEntries();
    void entriesValid_data();
    void entriesValid();
    void documentsBesideTheProgram_data();
    void documentsBesideTheProgram();
};

void TestResources::iconHasItsSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
    QTest::newRow("48") << 48;
    QTest::newRow("64") << 64;
    QTest::newRow("128") << 128;
}

void TestResources::iconHasItsSizes()
{
    QFETCH(int, size);
    const QIcon icon = kelvaroIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));

    // Each size is its own drawing, not a scaled copy of another.
    const QImage own(QStringLiteral(":/kelvaro/") + iconFile(size));
    QCOMPARE(own.size(), QSize(size, size));
    const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage();
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             own.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    // A speaker on a transparent ground.
    QVERIFY(own.hasAlphaChannel());
    QCOMPARE(qAlpha(own.pixel(0, 0)), 0);
    int opaque = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            opaque += qAlpha(own.pixel(x, y)) > 200 ? 1 : 0;
    }
    QVERIFY2(opaque > size * size / 8, qPrintable(QString::number(opaque)));
}

// The same sizes as the compiled icon.
void TestResources::iconThemeFiles_data()
{
    iconHasItsSizes_data();
}

void TestResources::iconThemeFiles()
{
    QFETCH(int, size);
    const QImage image(sourcePath(QStringLiteral("res/") + iconFile(size)));
    QCOMPARE(image.size(), QSize(size, size));
}

// At a scale of 2 (a HiDPI screen), the About dialog's 32 pixels are drawn from the 64-pixel
// drawing, not blown up from a smaller one.
void TestResources::iconIsSharpAtScaleTwo()
{
    QImage shown = kelvaroIcon().pixmap(QSize(32, 32), 2.0).toImage();
    QCOMPARE(shown.size(), QSize(64, 64));
    shown.setDevicePixelRatio(1.0);
    const QImage own(QStringLiteral(":/kelvaro/") + iconFile(64));
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
             own.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void TestResources::scalableIconIsTheSource()
{
    const QByteArray source = readAll(sourcePath(QStringLiteral("res/icons/kelvaro.svg")));
    QVERIFY(source.contains("<svg"));
    QCOMPARE(readAll(sourcePath(QStringLiteral("res/icons/hicolor/scalable/apps/kelvaro.svg"))),
             source);
}

void TestResources::desktopEntry()
{
    const QList<QByteArray> lines =
        readAll(sourcePath(QStringLiteral("res/kelvaro.desktop"))).split('\n');
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
    const QMap<QByteArray, QByteArray> keys = desktopKeys(lines);
    QCOMPARE(keys.value("Type"), QByteArray("Application"));
    QCOMPARE(keys.value("Name"), QByteArray("Kelvaro"));
    QCOMPARE(keys.value("Comment"), QByteArray("Main Volume Controller"));
    QCOMPARE(keys.value("Exec"), QByteArray("kelvaro"));
    QCOMPARE(keys.value("Categories"), QByteArray("AudioVideo;Audio;Mixer;"));
    // The icon it names is the one in the theme folders.
    const QString icon = QString::fromUtf8(keys.value("Icon"));
    QCOMPARE(icon, QStringLiteral("kelvaro"));
    QVERIFY(
        QFile::exists(sourcePath(QStringLiteral("res/icons/hicolor/48x48/apps/%1.png").arg(icon))));
}

void TestResources::translatedEntries_data()
{
    QTest::addColumn<QByteArray>("language");
    // The languages the program itself is translated to.
    QTest::newRow("German") << QByteArray("de");
    QTest::newRow("Japanese") << QByteArray("ja");
}

void TestResources::translatedEntries()
{
    QFETCH(QByteArray, language);
    const QMap<QByteArray, QByteArray> keys =
        desktopKeys(readAll(sourcePath(QStringLiteral("res/kelvaro.desktop"))).split('\n'));
    // The name is the program's own in every language; what it is and does is translated.
    for (const QByteArray key : {"GenericName", "Comment", "Keywords"}) {
        const QByteArray translated = keys.value(key + '[' + language + ']');
        QVERIFY2(!translated.isEmpty() && translated != keys.value(key), key.constData());
    }
    const QMap<QString, QString> summaries = appStreamSummaries();
    const QString summary = summaries.value(QString::fromLatin1(language));
    QVERIFY(!summary.isEmpty());
    QVERIFY(summary != summaries.value(QString()));
}

void TestResources::entriesValid_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("desktop entry")
        << "desktop-file-validate"
        << QStringList{sourcePath(QStringLiteral("res/kelvaro.desktop"))};
    QTest::newRow("AppStream entry")
        << "appstreamcli"
        << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"),
                       sourcePath(QStringLiteral("res/kelvaro.metainfo.xml"))};
}

void TestResources::entriesValid()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    // scripts/install-deps installs both validators.
    const QString path = QStandardPaths::findExecutable(program);
    QVERIFY2(!path.isEmpty(), qPrintable(program + QStringLiteral(" is not installed")));
    QProcess validator;
    validator.start(path, args);
    QVERIFY(validator.waitForFinished(60000));
    const QByteArray said = validator.readAllStandardOutput() + validator.readAllStandardError();
    QCOMPARE(validator.exitStatus(), QProcess::NormalExit);
    QVERIFY2(validator.exitCode() == 0, said.constData());
    // desktop-file-validate reports hints with a zero exit code.
    QVERIFY2(!said.contains("warning") && !said.contains("error"), said.constData());
}

void TestResources::documentsBesideTheProgram_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("readme.txt") << "readme.txt";
    QTest::newRow("manual.htm") << "manual.htm";
}

void TestResources::documentsBesideTheProgram()
{
    QFETCH(QString, name);
    const QByteArray source = readAll(sourcePath(QStringLiteral("res/") + name));
    QVERIFY(!source.isEmpty());
    const QString built = QStringLiteral(KELVARO_BINARY_DIR "/") + name;
    QVERIFY2(QFile::exists(built), qPrintable(built));
    QCOMPARE(readAll(built), source); // copied afresh when the document changes
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
