// SPDX-License-Identifier: GPL-3.0-or-later
// The program's arguments as read before any application object exists: the commands, their
// values, Qt's own window options passed on, and what cannot go together.

#include "app/CommandLine.h"
#include "app/VolumeValue.h"
#include "mixer/MixerLayer.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using Command = TCommandLineOptions::Command;
using MuteValue = TCommandLineOptions::MuteValue;
using GetValue = TCommandLineOptions::GetValue;
using Status = TCommandLine::Status;

// The enums are stored in the data tables and fetched back with QFETCH, which goes through
// QVariant and so needs each one declared as a metatype.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(MuteValue)
Q_DECLARE_METATYPE(GetValue)
Q_DECLARE_METATYPE(Status)

class TestArguments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs each private slot as a test function; a slot ending in _data fills the rows
    // that the slot of the same name without the suffix then runs once per row.
    void volumeValues_data();
    void volumeValues();
    void percentRoundTrip();
    void parse_data();
    void parse();
    void getValues_data();
    void getValues();
    void qtOptionsPassOn_data();
    void qtOptionsPassOn();
    void helpNamesEveryCommand();
    void helpTellsLevelFromPercent();
};

// Each row gives the argument text, whether TVolumeValue::parse accepts it, the level before the
// value applies, and the level the value gives from it.
void TestArguments::volumeValues_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("current");
    // The level it sets from current.
    QTest::addColumn<int>("level");

    // An absolute level ignores the current level: 12345 from 40000 stays 12345.
    QTest::newRow("level") << "12345" << true << 40000 << 12345;
    QTest::newRow("level 0") << "0" << true << 40000 << 0;
    // 65535 is the highest level accepted; the "above the range" row shows that 65536 is refused.
    QTest::newRow("level top") << "65535" << true << 0 << 65535;
    // A bare number is a level, as the window counts, not a percentage (as pamixer reads it).
    QTest::newRow("bare 50") << "50" << true << 40000 << 50;
    // Leading zeros still read as a decimal level, so 00100 is 100.
    QTest::newRow("leading zeros") << "00100" << true << 0 << 100;
    // A percentage is scaled to the full range and rounded: 50% of 65535 is 32767.5, which gives
    // 32768, and 1% is 655.35, which gives 655.
    QTest::newRow("half") << "50%" << true << 0 << 32768;
    QTest::newRow("full") << "100%" << true << 0 << 65535;
    QTest::newRow("none") << "0%" << true << 30000 << 0;
    QTest::newRow("one percent") << "1%" << true << 30000 << 655;
    // A relative percentage adds to or takes from the current level: 5% of 65535 is 3276.75, so
    // 20000 becomes 23277 going up and 16723 going down.
    QTest::newRow("up 5") << "+5%" << true << 20000 << 23277;
    QTest::newRow("down 5") << "-5%" << true << 20000 << 16723;
    // The result is clamped to 0..65535: 65000 + 3276.75 gives 65535, and 1000 - 3276.75 gives 0.
    QTest::newRow("up clamped") << "+5%" << true << 65000 << 65535;
    QTest::newRow("down clamped") << "-5%" << true << 1000 << 0;
    QTest::newRow("down all") << "-100%" << true << 65535 << 0;
    QTest::newRow("up nothing") << "+0%" << true << 1234 << 1234;
    QTest::newRow("above the range") << "65536" << false << 0 << 0;
    QTest::newRow("far above") << "1000000" << false << 0 << 0;
    // A sign is only accepted with a percentage; a signed bare number such as -5 or +5 is refused.
    QTest::newRow("negative level") << "-5" << false << 0 << 0;
    QTest::newRow("relative level") << "+5" << false << 0 << 0;
    // The percentage itself must lie within 0..100 whether it is signed or not, so 101% and +101%
    // both fail.
    QTest::newRow("over 100%") << "101%" << false << 0 << 0;
    QTest::newRow("up over 100%") << "+101%" << false << 0 << 0;
    QTest::newRow("fraction") << "5.5%" << false << 0 << 0;
    QTest::newRow("hex") << "$FF" << false << 0 << 0;
    // Blanks are not trimmed, so one before or after the number makes the whole text invalid.
    QTest::newRow("blank before") << " 5" << false << 0 << 0;
    QTest::newRow("blank after") << "5 " << false << 0 << 0;
    // Empty text, a lone % and a lone sign with % are all refused, so at least one digit is
    // required.
    QTest::newRow("empty") << "" << false << 0 << 0;
    QTest::newRow("percent alone") << "%" << false << 0 << 0;
    QTest::newRow("sign alone") << "+%" << false << 0 << 0;
    QTest::newRow("two signs") << "+-5%" << false << 0 << 0;
    QTest::newRow("word") << "loud" << false << 0 << 0;
    QTest::newRow("arabic digits") << QString::fromUtf8("\xd9\xa5") << false << 0 << 0;
}

void TestArguments::volumeValues()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, current);
    QFETCH(int, level);

    // parse returns an empty optional for text it refuses, so only valid rows go on to levelFrom.
    const std::optional<TVolumeValue> value = TVolumeValue::parse(text);
    QCOMPARE(value.has_value(), valid);
    if (valid) {
        // levelFrom takes the current level as a uint16_t and returns the new one; both sides are
        // compared as int.
        QCOMPARE(int(value->levelFrom(uint16_t(current))), level);
        // Among accepted texts, only those that start with + or - are relative, and relative()
        // must agree with that for every valid row.
        QCOMPARE(value->relative(), text.startsWith(u'+') || text.startsWith(u'-'));
    }
}

// The check runs over all 101 percentages and all 65536 levels, going through TMixerLayer's two
// conversions.
void TestArguments::percentRoundTrip()
{
    // Every percentage's level shows as that percentage again, and every level shows as the
    // nearest whole percentage.
    for (int percent = 0; percent <= 100; ++percent)
        QCOMPARE(TMixerLayer::percentOfLevel(TMixerLayer::levelOfPercent(percent)), percent);
    // Every level is checked, so any rounding slip anywhere in the range fails the test.
    for (int level = 0; level <= 65535; ++level) {
        const int percent = TMixerLayer::percentOfLevel(uint16_t(level));
        // The exact percentage is worked out in double: level 32768 gives about 50.0008, which
        // percentOfLevel must show as 50.
        const double exact = level * 100.0 / 65535.0;
        // Nearest whole percentage means at most 0.5 away from the exact value; a value that falls
        // exactly on .5 passes whichever way it rounds.
        if (std::abs(percent - exact) > 0.5)
            QFAIL(qPrintable(QStringLiteral("level %1 shows as %2%").arg(level).arg(percent)));
    }
}

// Each row gives the arguments after the program name, the status expected, the command, its name
// value, the tray flag, and, for failures only, a piece of text the error must contain.
void TestArguments::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Status>("status");
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("tray");
    // A part of the error line, for the failures.
    QTest::addColumn<QString>("error");

    const QStringList none;
    // With no arguments parsing succeeds with no command and no tray, which starts the program
    // normally.
    QTest::newRow("no arguments") << none << Status::Ok << Command::None << "" << false << "";
    QTest::newRow("tray") << QStringList{"--tray"} << Status::Ok << Command::None << "" << true
                          << "";
    QTest::newRow("help") << QStringList{"--help"} << Status::Ok << Command::Help << "" << false
                          << "";
    QTest::newRow("h") << QStringList{"-h"} << Status::Ok << Command::Help << "" << false << "";
    // --help is chosen even beside two other commands, which on their own are a usage error (see
    // "two commands").
    QTest::newRow("help wins") << QStringList{"--volume", "5", "--mute", "on", "--help"}
                               << Status::Ok << Command::Help << "" << false << "";
    QTest::newRow("version") << QStringList{"--version"} << Status::Ok << Command::Version << ""
                             << false << "";
    QTest::newRow("v") << QStringList{"-v"} << Status::Ok << Command::Version << "" << false << "";
    QTest::newRow("profile") << QStringList{"--profile", "Night"} << Status::Ok << Command::Profile
                             << "Night" << false << "";
    // The attached form takes everything after =, spaces included.
    QTest::newRow("profile attached") << QStringList{"--profile=Late night"} << Status::Ok
                                      << Command::Profile << "Late night" << false << "";
    // A value that follows its option is taken as it stands, even when it looks like an option.
    QTest::newRow("profile like an option") << QStringList{"--profile", "--status"} << Status::Ok
                                            << Command::Profile << "--status" << false << "";
    QTest::newRow("next") << QStringList{"--next-profile"} << Status::Ok << Command::NextProfile
                          << "" << false << "";
    QTest::newRow("previous") << QStringList{"--previous-profile"} << Status::Ok
                              << Command::PreviousProfile << "" << false << "";
    QTest::newRow("volume") << QStringList{"--volume", "5"} << Status::Ok << Command::Volume << ""
                            << false << "";
    QTest::newRow("volume down") << QStringList{"--volume", "-5%"} << Status::Ok << Command::Volume
                                 << "" << false << "";
    QTest::newRow("volume down attached")
        << QStringList{"--volume=-5%"} << Status::Ok << Command::Volume << "" << false << "";
    QTest::newRow("mute") << QStringList{"--mute", "toggle"} << Status::Ok << Command::Mute << ""
                          << false << "";
    QTest::newRow("save") << QStringList{"--save", "Evening"} << Status::Ok << Command::Save
                          << "Evening" << false << "";
    // An empty name is accepted for --save at this stage; the parser does not refuse it.
    QTest::newRow("save empty") << QStringList{"--save", ""} << Status::Ok << Command::Save << ""
                                << false << "";
    QTest::newRow("list") << QStringList{"--list-profiles"} << Status::Ok << Command::ListProfiles
                          << "" << false << "";
    QTest::newRow("status") << QStringList{"--status"} << Status::Ok << Command::Status << ""
                            << false << "";
    // Long options are also accepted with a single dash.
    QTest::newRow("one dash") << QStringList{"-status"} << Status::Ok << Command::Status << ""
                              << false << "";

    // A value of the wrong form gives BadValue, which is kept apart from UsageError; the error
    // quotes the value.
    QTest::newRow("bad volume") << QStringList{"--volume", "loud"} << Status::BadValue
                                << Command::None << "" << false << "bad volume 'loud'";
    QTest::newRow("volume too high") << QStringList{"--volume", "70000"} << Status::BadValue
                                     << Command::None << "" << false << "bad volume '70000'";
    QTest::newRow("bad mute") << QStringList{"--mute", "yes"} << Status::BadValue << Command::None
                              << "" << false << "bad mute value 'yes'";
    // Mute values are matched case-sensitively, so ON is a bad value.
    QTest::newRow("mute in capitals") << QStringList{"--mute", "ON"} << Status::BadValue
                                      << Command::None << "" << false << "'ON'";

    QTest::newRow("unknown option")
        << QStringList{"--loud"} << Status::UsageError << Command::None << "" << false << "loud";
    // An option that needs a value but comes last is a usage error naming the option.
    QTest::newRow("missing name") << QStringList{"--profile"} << Status::UsageError << Command::None
                                  << "" << false << "profile";
    QTest::newRow("missing value") << QStringList{"--volume"} << Status::UsageError << Command::None
                                   << "" << false << "volume";
    QTest::newRow("extra argument")
        << QStringList{"Night"} << Status::UsageError << Command::None << "" << false << "'Night'";
    QTest::newRow("argument after a command")
        << QStringList{"--status", "now"} << Status::UsageError << Command::None << "" << false
        << "'now'";
    // After -- nothing is read as an option, so --status becomes a stray argument.
    QTest::newRow("after the end of options") << QStringList{"--", "--status"} << Status::UsageError
                                              << Command::None << "" << false << "'--status'";
    // Two commands, or one command given twice, are a usage error that names both in the order
    // given.
    QTest::newRow("two commands") << QStringList{"--volume", "5", "--mute", "on"}
                                  << Status::UsageError << Command::None << "" << false
                                  << "--volume, --mute";
    QTest::newRow("one command twice")
        << QStringList{"--volume", "5", "--volume", "6"} << Status::UsageError << Command::None
        << "" << false << "--volume, --volume";
    QTest::newRow("flag twice") << QStringList{"--status", "--status"} << Status::UsageError
                                << Command::None << "" << false << "--status, --status";
    // --tray only goes with starting the window, so any command beside it is refused.
    QTest::newRow("tray with a command")
        << QStringList{"--tray", "--next-profile"} << Status::UsageError << Command::None << ""
        << false << "--next-profile";
    // When a bad value and too many commands come together, the command count is reported, as
    // UsageError rather than BadValue.
    QTest::newRow("two commands before a bad value")
        << QStringList{"--volume", "x", "--status"} << Status::UsageError << Command::None << ""
        << false << "one command at a time";
}

void TestArguments::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(Status, status);
    QFETCH(Command, command);
    QFETCH(QString, name);
    QFETCH(bool, tray);
    QFETCH(QString, error);

    // parse expects the whole argument list, starting with the program's own path, as main
    // receives it.
    const TCommandLine::Result result =
        TCommandLine::parse(QStringList{QStringLiteral("/usr/bin/kelvaro")} + arguments);
    QCOMPARE(result.status, status);
    if (status != Status::Ok) {
        // A failure's message must contain the row's piece of text and fit on one line.
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY(!result.error.contains(u'\n'));
        return;
    }
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.options.command, command);
    QCOMPARE(result.options.name, name);
    QCOMPARE(result.options.tray, tray);
    // A volume value is present exactly when the command is --volume.
    QCOMPARE(result.options.volume.has_value(), command == Command::Volume);
}

// The value column is used only by rows that succeed; failing rows hold GetValue::Volume in it as
// filler and return before it is compared.
void TestArguments::getValues_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Status>("status");
    QTest::addColumn<GetValue>("value");
    // A part of the error line, for the failures.
    QTest::addColumn<QString>("error");

    QTest::newRow("volume") << QStringList{"--get", "volume"} << Status::Ok << GetValue::Volume
                            << "";
    QTest::newRow("percent") << QStringList{"--get", "percent"} << Status::Ok << GetValue::Percent
                             << "";
    QTest::newRow("db") << QStringList{"--get", "db"} << Status::Ok << GetValue::Db << "";
    QTest::newRow("mute") << QStringList{"--get", "mute"} << Status::Ok << GetValue::Mute << "";
    QTest::newRow("profile") << QStringList{"--get", "profile"} << Status::Ok << GetValue::Profile
                             << "";
    QTest::newRow("attached") << QStringList{"--get=db"} << Status::Ok << GetValue::Db << "";
    QTest::newRow("one dash") << QStringList{"-get", "mute"} << Status::Ok << GetValue::Mute << "";
    // A value it does not know is a wrong command line (exit status 2), named in the message
    // with the ones it knows.
    QTest::newRow("unknown") << QStringList{"--get", "balance"} << Status::UsageError
                             << GetValue::Volume << "'balance'";
    QTest::newRow("the choices named") << QStringList{"--get", "level"} << Status::UsageError
                                       << GetValue::Volume << "volume, percent, db, mute or profile";
    QTest::newRow("in capitals") << QStringList{"--get", "DB"} << Status::UsageError
                                 << GetValue::Volume << "'DB'";
    // An empty value is refused and the message names --get rather than quoting the value.
    QTest::newRow("empty") << QStringList{"--get", ""} << Status::UsageError << GetValue::Volume
                           << "--get";
    QTest::newRow("missing") << QStringList{"--get"} << Status::UsageError << GetValue::Volume
                             << "get";
    QTest::newRow("with another command")
        << QStringList{"--get", "volume", "--status"} << Status::UsageError << GetValue::Volume
        << "one command at a time";
    QTest::newRow("with tray") << QStringList{"--tray", "--get", "mute"} << Status::UsageError
                               << GetValue::Volume << "--tray";
}

void TestArguments::getValues()
{
    QFETCH(QStringList, arguments);
    QFETCH(Status, status);
    QFETCH(GetValue, value);
    QFETCH(QString, error);

    const TCommandLine::Result result =
        TCommandLine::parse(QStringList{QStringLiteral("kelvaro")} + arguments);
    QCOMPARE(result.status, status);
    if (status != Status::Ok) {
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        QVERIFY(!result.error.contains(u'\n'));
        return;
    }
    QCOMPARE(result.options.command, Command::Get);
    QCOMPARE(result.options.get, value);
}

// Each row gives the full arguments, what withoutQtOptions leaves of them, and then how parse
// judges the full list.
void TestArguments::qtOptionsPassOn_data()
{
    QTest::addColumn<QStringList>("arguments");
    // What is left for the program's own options, and what they ask for.
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<Status>("status");
    QTest::addColumn<Command>("command");

    // -session takes a value, and both words are removed.
    QTest::newRow("session restart")
        << QStringList{"-session", "1a2b3c"} << QStringList{} << Status::Ok << Command::None;
    QTest::newRow("platform") << QStringList{"-platform", "offscreen", "--status"}
                              << QStringList{"--status"} << Status::Ok << Command::Status;
    // Qt's options are also recognised with two dashes and an attached value.
    QTest::newRow("two dashes, attached") << QStringList{"--style=fusion", "--tray"}
                                          << QStringList{"--tray"} << Status::Ok << Command::None;
    // Qt's flags without values are removed wherever they stand, and the program's own options
    // between them are kept in order.
    QTest::newRow("flags") << QStringList{"-reverse", "--volume", "5%", "-nograb"}
                           << QStringList{"--volume", "5%"} << Status::Ok << Command::Volume;
    QTest::newRow("display") << QStringList{"-display", ":3", "-name", "k"} << QStringList{}
                             << Status::Ok << Command::None;
    // The value of one of the program's options is not taken for Qt's.
    QTest::newRow("profile named like one")
        << QStringList{"--profile", "-style"} << QStringList{"--profile", "-style"} << Status::Ok
        << Command::Profile;
    // The word after --save is that option's value, so it is left even though it matches a Qt
    // option name.
    QTest::newRow("saved under such a name")
        << QStringList{"--save", "-session"} << QStringList{"--save", "-session"} << Status::Ok
        << Command::Save;
    // After -- nothing is removed, and parse then refuses -platform as a stray argument.
    QTest::newRow("after the end of options")
        << QStringList{"--", "-platform"} << QStringList{"--", "-platform"} << Status::UsageError
        << Command::None;
}

void TestArguments::qtOptionsPassOn()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, left);
    QFETCH(Status, status);
    QFETCH(Command, command);

    const QStringList all = QStringList{QStringLiteral("kelvaro")} + arguments;
    // withoutQtOptions keeps the program name at the front of what it returns.
    QCOMPARE(TCommandLine::withoutQtOptions(all), QStringList{QStringLiteral("kelvaro")} + left);
    // parse is given the list with Qt's options still in it, so it must skip them itself, as the
    // "platform" row shows when it yields --status.
    const TCommandLine::Result result = TCommandLine::parse(all);
    QCOMPARE(result.status, status);
    if (status == Status::Ok)
        QCOMPARE(result.options.command, command);
}

void TestArguments::helpNamesEveryCommand()
{
    const QString help = TCommandLine::helpText();
    // Each command must appear in the help in the form shown here, including its value placeholder
    // or its choices.
    for (const char* option : {"--profile NAME", "--next-profile", "--previous-profile",
                               "--volume VALUE", "--mute on|off|toggle", "--save NAME",
                               "--list-profiles", "--status", "--get volume|percent|db|mute|profile",
                               "--tray", "--help", "--version"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    // Each line must be at most 79 characters.
    for (const QString& line : help.split(u'\n'))
        // A terminal's 80 columns.
        QVERIFY2(line.size() < 80, qPrintable(line));
}

void TestArguments::helpTellsLevelFromPercent()
{
    // --volume's first line says that a number without % is a level and N% a percentage.
    const QStringList lines = TCommandLine::helpText().split(u'\n');
    // The --volume entry is the line that starts with two spaces and then the option name, so
    // mentions of --volume on other lines do not count.
    const auto volume = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QLatin1String("  --volume "));
    });
    QVERIFY(volume != lines.end());
    // All three phrases must be on that one line.
    QVERIFY2(volume->contains(QLatin1String("level 0..65535")) &&
                 volume->contains(QLatin1String("(no %)")) && volume->contains(QLatin1String("N%")),
             qPrintable(*volume));
}

// The tests run without an application object, as the arguments are read before one exists.
QTEST_APPLESS_MAIN(TestArguments)
#include "tst_arguments.moc"
