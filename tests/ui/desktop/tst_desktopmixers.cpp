// SPDX-License-Identifier: GPL-3.0-or-later
// The "Mixer..." command's choice among the installed desktop entries of the Mixer category
// and the known mixers, with the entries in private XDG data folders; and the Exec line's
// rules, from quoting to field codes.

#include "support/RecordingServices.h"
#include "ui/desktop/DesktopMixers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// "user/" names the user's own folder (XDG_DATA_HOME), "system/" and "other/" the two folders
// of XDG_DATA_DIRS, in that order; the rest is the path under applications/.
void writeEntry(const QTemporaryDir& dir, const QString& where, const QString& text)
{
    // For "system/vendor/zmix.desktop", top is "system" and the file goes to
    // <dir>/system/applications/vendor/zmix.desktop.
    const QString top = where.section(u'/', 0, 0);
    const QString path =
        dir.filePath(top + QStringLiteral("/applications/") + where.section(u'/', 1));
    // mkpath also creates subfolders such as vendor/ below applications/.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

QString entry(const QString& exec, const QString& more = {})
{
    // Extra keys are appended after the Exec line inside the same [Desktop Entry] group.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Mixer\n"
                          "Categories=AudioVideo;Audio;Mixer;\nExec=") +
           exec + u'\n' + more;
}

} // namespace

class TestDesktopMixers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void execArguments_data();
    void execArguments();
    void choosesAmongEntries_data();
    void choosesAmongEntries();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    // The log is shared with the opener. The test sets onPath in it to choose which programs are
    // found, and afterwards reads what was started.
    std::shared_ptr<RecordingOpener::Log> FLog;
    std::unique_ptr<RecordingOpener> FOpener;
};

void TestDesktopMixers::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(FDir->filePath(QStringLiteral("user"))));
    // "system" comes before "other", which is the order "an earlier data folder hides a later one"
    // relies on.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(FDir->filePath(QStringLiteral("system")) + u':' +
                                               FDir->filePath(QStringLiteral("other"))));
    FLog = std::make_shared<RecordingOpener::Log>();
    FOpener = std::make_unique<RecordingOpener>(FLog);
}

void TestDesktopMixers::cleanup()
{
    // Unsetting both variables stops the next case from seeing a temporary folder that is about to
    // be deleted.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
    FOpener.reset();
    FDir.reset();
}

void TestDesktopMixers::execArguments_data()
{
    QTest::addColumn<QString>("exec"); // as written in the file
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("plain") << "pavucontrol" << true << QStringList{"pavucontrol"};
    QTest::newRow("blanks between")
        << "  mixer \t --tab=3  " << true << QStringList{"mixer", "--tab=3"};
    // A field code standing alone removes the whole argument.
    QTest::newRow("file and URL codes go")
        << "mixer %f %F %u %U %i %c %k" << true << QStringList{"mixer"};
    QTest::newRow("deprecated codes go")
        << "mixer %d %D %n %N %v %m" << true << QStringList{"mixer"};
    // Inside an argument only the code is removed and the rest of the argument stays.
    QTest::newRow("code inside an argument")
        << "mixer --file=%f" << true << QStringList{"mixer", "--file="};
    // %% becomes a literal percent sign, so "%%U" becomes the text "%U" and is not a field code.
    QTest::newRow("percent") << "mixer 100%% %%U" << true << QStringList{"mixer", "100%", "%U"};
    QTest::newRow("quoted blanks")
        << R"("/opt/My Mixer/mixer" "a b")" << true << QStringList{"/opt/My Mixer/mixer", "a b"};
    // Each backslash is doubled because string escapes are undone first: "say \\"hi\\"" becomes
    // "say \"hi\"", and quote escaping then gives say "hi".
    QTest::newRow("quoted escapes")
        << R"(mixer "say \\"hi\\"" "\\$HOME" "\\`x\\`" "back\\\\slash")" << true
        << QStringList{"mixer", R"(say "hi")", "$HOME", "`x`", R"(back\slash)"};
    QTest::newRow("empty quotes are an argument")
        << R"(mixer "" x)" << true << QStringList{"mixer", "", "x"};
    QTest::newRow("no shell: its characters are text")
        << "mixer ; rm -rf ~ | cat $HOME" << true
        << QStringList{"mixer", ";", "rm", "-rf", "~", "|", "cat", "$HOME"};
    // The file's string escapes come first: \s is a blank like any other, quoted or not.
    QTest::newRow("string escapes")
        << R"(mixer a\sb "c\sd")" << true << QStringList{"mixer", "a", "b", "c d"};
    // An open quote, an unknown code, a trailing % or an empty program each make the whole line
    // invalid. "%U" alone is invalid because nothing is left once the code is removed.
    QTest::newRow("open quote") << R"(mixer "unfinished)" << false << QStringList{};
    QTest::newRow("unknown field code") << "mixer %z" << false << QStringList{};
    QTest::newRow("lone percent at the end") << "mixer %" << false << QStringList{};
    QTest::newRow("empty") << "" << false << QStringList{};
    QTest::newRow("only field codes") << "%U" << false << QStringList{};
    QTest::newRow("empty program") << R"("" x)" << false << QStringList{};
}

void TestDesktopMixers::execArguments()
{
    QFETCH(QString, exec);
    QFETCH(bool, valid);
    QFETCH(QStringList, arguments);
    // An invalid line gives no value rather than an empty list.
    const std::optional<QStringList> result = desktopExecArguments(exec);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, arguments);
}

void TestDesktopMixers::choosesAmongEntries_data()
{
    QTest::addColumn<QString>("desktop"); // XDG_CURRENT_DESKTOP
    // Pairs of where (see writeEntry) and the file's text.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("onPath");
    QTest::addColumn<QString>("program"); // empty: nothing started
    QTest::addColumn<QStringList>("arguments");

    // When both are on the path, pavucontrol is preferred to a generic Mixer entry.
    // gnome-control-center ranks below such an entry when the desktop is not GNOME.
    const QStringList known{"pavucontrol", "gnome-control-center"};
    QTest::newRow("an entry where no known mixer is")
        << "XFCE" << QStringList{"system/qmix.desktop", entry("qmix --tray %U")}
        << QStringList{"qmix"} << "qmix" << QStringList{"--tray"};
    // On XFCE, an entry shown only on XFCE wins even though pavucontrol is on the path.
    QTest::newRow("the desktop's own entry before the known mixers")
        << "XFCE" << QStringList{"system/xfmix.desktop", entry("xfmix", "OnlyShowIn=XFCE;\n")}
        << (known + QStringList{"xfmix"}) << "xfmix" << QStringList{};
    // XDG_CURRENT_DESKTOP is a colon-separated list and any of its names can match. An OnlyShowIn
    // value with no trailing semicolon matches too.
    QTest::newRow("own entry, in a list of desktops")
        << "ubuntu:XFCE" << QStringList{"system/xfmix.desktop", entry("xfmix", "OnlyShowIn=XFCE\n")}
        << QStringList{"xfmix", "pavucontrol"} << "xfmix" << QStringList{};
    QTest::newRow("other entries after the known mixers")
        << "XFCE" << QStringList{"system/qmix.desktop", entry("qmix")}
        << (known + QStringList{"qmix"}) << "pavucontrol" << QStringList{};
    QTest::newRow("other entries before GNOME's settings elsewhere")
        << "XFCE" << QStringList{"system/qmix.desktop", entry("qmix")}
        << QStringList{"gnome-control-center", "qmix"} << "qmix" << QStringList{};
    QTest::newRow("another desktop's entry is not shown")
        << "XFCE" << QStringList{"system/kmix.desktop", entry("kmix", "OnlyShowIn=KDE;\n")}
        << QStringList{"kmix"} << "" << QStringList{};
    QTest::newRow("an entry not shown on this desktop")
        << "GNOME" << QStringList{"system/qmix.desktop", entry("qmix", "NotShowIn=GNOME;\n")}
        << QStringList{"qmix"} << "" << QStringList{};
    // The category must be exactly "Mixer"; "Mixers" does not count.
    QTest::newRow("not a mixer")
        << ""
        << QStringList{"system/edit.desktop",
                       "[Desktop Entry]\nType=Application\nCategories=Audio;Mixers;\n"
                       "Exec=edit\n"}
        << QStringList{"edit"} << "" << QStringList{};
    QTest::newRow("the category in another group does not count")
        << ""
        << QStringList{"system/edit.desktop", "[Desktop Entry]\nType=Application\nExec=edit\n"
                                              "[Desktop Action x]\nCategories=Mixer;\n"}
        << QStringList{"edit"} << "" << QStringList{};
    QTest::newRow("hidden") << ""
                            << QStringList{"system/qmix.desktop", entry("qmix", "Hidden=true\n")}
                            << QStringList{"qmix"} << "" << QStringList{};
    QTest::newRow("a link, not an application")
        << ""
        << QStringList{"system/qmix.desktop",
                       entry("qmix").replace("Type=Application", "Type=Link")}
        << QStringList{"qmix"} << "" << QStringList{};
    // An entry that needs a terminal is never started.
    QTest::newRow("in a terminal")
        << "" << QStringList{"system/amix.desktop", entry("alsamixer", "Terminal=true\n")}
        << QStringList{"alsamixer"} << "" << QStringList{};
    // TryExec must name a program on the path; otherwise the entry is skipped even though its Exec
    // program is found.
    QTest::newRow("TryExec not installed")
        << "" << QStringList{"system/qmix.desktop", entry("qmix", "TryExec=qmix-real\n")}
        << QStringList{"qmix"} << "" << QStringList{};
    QTest::newRow("TryExec installed")
        << "" << QStringList{"system/qmix.desktop", entry("qmix", "TryExec=qmix-real\n")}
        << QStringList{"qmix", "qmix-real"} << "qmix" << QStringList{};
    // a.desktop's Exec has an open quote and is skipped, even though a program of that literal
    // name is on the path; the next entry, b.desktop, is started.
    QTest::newRow("broken Exec, the next entry")
        << "" << QStringList{"system/a.desktop", entry("\"amix"), "system/b.desktop", entry("bmix")}
        << QStringList{"amix", "\"amix", "bmix"} << "bmix" << QStringList{};
    // A user entry with the same name replaces the system one, and here it is Hidden, so nothing
    // is started.
    QTest::newRow("the user's entry of a name hides the system's")
        << ""
        << QStringList{"system/qmix.desktop", entry("qmix"), "user/qmix.desktop",
                       entry("qmix", "Hidden=true\n")}
        << QStringList{"qmix"} << "" << QStringList{};
    // "other" is written first, but "system" comes first in XDG_DATA_DIRS, so its arguments are
    // the ones used.
    QTest::newRow("an earlier data folder hides a later one")
        << ""
        << QStringList{"other/qmix.desktop", entry("qmix --other"), "system/qmix.desktop",
                       entry("qmix --system")}
        << QStringList{"qmix"} << "qmix" << QStringList{"--system"};
    // amix in the top folder is chosen ahead of the entry under vendor/.
    QTest::newRow("in a subfolder, by name order")
        << ""
        << QStringList{"system/vendor/zmix.desktop", entry("zmix"), "system/amix.desktop",
                       entry("amix")}
        << QStringList{"zmix", "amix"} << "amix" << QStringList{};
    // Only the unlocalised Exec key is used, so "other" is never started.
    QTest::newRow("localised keys do not count")
        << ""
        << QStringList{"system/qmix.desktop",
                       entry("qmix").replace("Exec=qmix", "Exec[de]=other\nExec=qmix")}
        << QStringList{"qmix", "other"} << "qmix" << QStringList{};
}

void TestDesktopMixers::choosesAmongEntries()
{
    QFETCH(QString, desktop);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, onPath);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    // Entries come in pairs of location and text; a trailing unpaired item is ignored.
    for (qsizetype i = 0; i + 1 < entries.size(); i += 2)
        writeEntry(*FDir, entries[i], entries[i + 1]);
    FLog->onPath = onPath;
    const bool started = startDesktopMixer(*FOpener, desktop);
    QCOMPARE(started, !program.isEmpty());
    if (program.isEmpty()) {
        QVERIFY(FLog->started.isEmpty());
        return;
    }
    QCOMPARE(FLog->started.size(), 1);
    // The expected path is the program under /opt/test/bin/, where the recording opener is
    // expected to find the programs listed in onPath.
    QCOMPARE(FLog->started[0].first, QStringLiteral("/opt/test/bin/") + program);
    QCOMPARE(FLog->started[0].second, arguments);
}

QTEST_GUILESS_MAIN(TestDesktopMixers)
#include "tst_desktopmixers.moc"
