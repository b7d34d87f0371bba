// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's layout: the controls at their designed places, fonts and properties,
// none cut off or overlapping.

#include "support/MainWindowFixture.h"
#include "ui/ReadableColour.h"

#include "ui/ProfileBox.h"
#include "app/Translations.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include <cstdlib>

class TestLayout : public MainWindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void controlsDoNotOverlap();
    void numberBoxShowsFiveDigitsWhole_data();
    void numberBoxShowsFiveDigitsWhole();
    void windowAndControls();
    void sameInEveryLanguage();
};

void TestLayout::layout_data()
{
    // Each row is a control's designed rectangle (x, y, width, height) and its caption, with &
    // before the Alt letter; an empty text marks a control whose text is not checked.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label3") << "Label3" << QRect(8, 9, 40, 12) << "&Volume:";
    QTest::newRow("txtVol") << "txtVol" << QRect(50, 3, 46, 24) << QString();
    QTest::newRow("lblVersion") << "lblVersion" << QRect(116, 4, 190, 20) << "Kelvaro  ver.1.00";
    QTest::newRow("chkMute") << "chkMute" << QRect(336, 8, 45, 13) << "&Mute";
    QTest::newRow("VolBar") << "VolBar" << QRect(8, 28, 373, 29) << QString();
    QTest::newRow("Label1") << "Label1" << QRect(8, 60, 18, 12) << "Min";
    QTest::newRow("Label2") << "Label2" << QRect(356, 60, 21, 12) << "Max";
    QTest::newRow("Label4") << "Label4" << QRect(7, 84, 35, 12) << "&Profile:";
    QTest::newRow("cmbProfile") << "cmbProfile" << QRect(44, 80, 225, 20) << QString();
    QTest::newRow("Button1") << "Button1" << QRect(272, 80, 53, 21) << "&Save";
    QTest::newRow("Button2") << "Button2" << QRect(328, 80, 53, 21) << "&Delete";
}

void TestLayout::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    FWindow = makeWindow();
    auto* widget = FWindow->findChild<QWidget*>(name);
    QVERIFY(widget);
    // Containing the designed rectangle lets a control grow but never shrink or move off its
    // design; on failure the message gives the actual place and size.
    const QRect actual = widget->geometry();
    // At its designed place and size, grown only where this system's face needs more room.
    QVERIFY2(actual.contains(geometry), qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                                                       .arg(name)
                                                       .arg(actual.x())
                                                       .arg(actual.y())
                                                       .arg(actual.width())
                                                       .arg(actual.height())));
    // A grown control must still lie inside the window, which is fixed at 389 by 109.
    QVERIFY(FWindow->rect().contains(actual));
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
        // No caption is cut off.
        QVERIFY(label->sizeHint().width() <= actual.width());
        QVERIFY(label->sizeHint().height() <= actual.height());
        // A label that grew must have grown to exactly its size hint widened to the design: a 40
        // by 12 design with a 44 by 11 hint must become 44 by 12.
        if (actual.size() != geometry.size())
            QCOMPARE(actual.size(), label->sizeHint().expandedTo(geometry.size()));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), text);
        // A checkbox's size hint includes its indicator, so the whole hint must fit. A push button
        // needs only its caption, measured without the &, to be narrower than itself: "Save" is
        // measured for "&Save". remove works on the copy that text() returns, so the button's
        // caption keeps its &.
        if (qobject_cast<QCheckBox*>(widget))
            QVERIFY(button->sizeHint().width() <= actual.width());
        else
            QVERIFY(button->fontMetrics().horizontalAdvance(button->text().remove(u'&')) <
                    actual.width());
    } else if (name == QLatin1String("VolBar") || name == QLatin1String("cmbProfile")) {
        // The slider and the profile box must sit exactly at their design; txtVol takes none of
        // these branches, and its width is checked in numberBoxShowsFiveDigitsWhole.
        QCOMPARE(actual, geometry);
    }
}

void TestLayout::controlsDoNotOverlap()
{
    FWindow = makeWindow();
    QList<QWidget*> controls;
    for (const char* name : {"Label3", "txtVol", "lblVersion", "chkMute", "VolBar", "Label1",
                             "Label2", "Label4", "cmbProfile", "Button1", "Button2"})
        controls << FWindow->findChild<QWidget*>(QLatin1String(name));
    // Each of the 55 pairs of the 11 controls is checked once, since j starts after i; rectangles
    // that only touch do not count as intersecting.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                     qPrintable(controls[i]->objectName() + QStringLiteral(" and ") +
                                controls[j]->objectName()));
}

void TestLayout::numberBoxShowsFiveDigitsWhole_data()
{
    QTest::addColumn<QString>("style");
    // The default style, and others with their own margins (Adwaita's text margins and its
    // frame inside the contents).
    QTest::newRow("default") << QString();
    for (const char* name : {"Fusion", "Windows", "Adwaita", "Adwaita-Dark"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestLayout::numberBoxShowsFiveDigitsWhole()
{
    QFETCH(QString, style);
    const QString before = QApplication::style()->name();
    // The guard puts the previous style back when the function returns, including after a skip or
    // a failed check, so later rows start from the default.
    const auto restore = qScopeGuard([&before] { QApplication::setStyle(before); });
    if (!style.isEmpty()) {
        if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
            QSKIP(qPrintable(style + QStringLiteral(" is not installed")));
        QVERIFY(QApplication::setStyle(style));
    }
    // 65535 is the slider's maximum and the widest value the box can hold: five digits, its
    // maxLength.
    setServer(65535, false);
    FWindow = makeWindow();
    auto* box = child<QLineEdit>("txtVol");
    QCOMPARE(box->text(), QStringLiteral("65535"));
    // Were the text wider than the box, the box would scroll: the caret at the end would then
    // sit less than the text's width right of the caret at the start.
    // (The box works out its scrolling as it paints.)
    box->setCursorPosition(5);
    box->repaint();
    const int end = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    box->setCursorPosition(0);
    box->repaint();
    const int start = box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    // If the text advances 40 px and the start caret's centre is at 4, the end caret's centre must
    // be at 44, give or take a pixel; a box that scrolled would give less.
    QVERIFY2(std::abs(end - start - box->fontMetrics().horizontalAdvance(box->text())) <= 1,
             qPrintable(QStringLiteral("%1 to %2 in %3").arg(start).arg(end).arg(box->width())));
    // The end caret must also lie inside the box, so the last digit is not cut off at the right.
    QVERIFY(end < box->width());
    // Grown to the right only as far as the version label.
    QVERIFY(box->geometry().right() < child<QLabel>("lblVersion")->x());
}

void TestLayout::windowAndControls()
{
    FWindow = makeWindow();
    QCOMPARE(FWindow->windowTitle(), QStringLiteral("Kelvaro"));
    // Minimum and maximum equal to the size keep the window fixed at 389 by 109, in line with the
    // lack of a maximize button checked below.
    QCOMPARE(FWindow->size(), QSize(389, 109));
    QCOMPARE(FWindow->minimumSize(), QSize(389, 109));
    QCOMPARE(FWindow->maximumSize(), QSize(389, 109));
    const Qt::WindowFlags flags = FWindow->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    QCOMPARE(FWindow->font().pixelSize(), 12);
    // The first family is the full-width Japanese name, and IPAPGothic is also in the list.
    QCOMPARE(FWindow->font().families().value(0), QStringLiteral(u"ＭＳ Ｐゴシック"));
    QVERIFY(FWindow->font().families().contains(QStringLiteral("IPAPGothic")));

    auto* txtVol = child<QLineEdit>("txtVol");
    QCOMPARE(txtVol->maxLength(), 5);
    QCOMPARE(txtVol->font().pixelSize(), 16);
    QVERIFY(!txtVol->testAttribute(Qt::WA_InputMethodEnabled));

    auto* version = child<QLabel>("lblVersion");
    QCOMPARE(version->font().pixelSize(), 16);
    QVERIFY(version->font().bold());
    QVERIFY(version->font().italic());
    QCOMPARE(version->font().families().value(0), QStringLiteral("MS Sans Serif"));
    // The designed caption blue (215, 228, 242) reads 1.12:1 on this light window: the label
    // takes a readable colour instead (what it takes, and where the blue stays: tst_contrast).
    const QColor versionColour = version->palette().color(QPalette::WindowText);
    QVERIFY(versionColour != QColor(215, 228, 242));
    // The label's colour must reach a contrast of 4.5:1 against the window's background colour.
    QVERIFY(ReadableColour::contrast(versionColour, FWindow->palette().color(QPalette::Window)) >=
            4.5);

    auto* slider = child<QSlider>("VolBar");
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 65535);
    QCOMPARE(slider->singleStep(), 1000);
    QCOMPARE(slider->pageStep(), 3000);
    QCOMPARE(slider->tickPosition(), QSlider::TicksAbove);
    // Only the two end ticks.
    QCOMPARE(slider->tickInterval(), 65535);

    // Save is the default button while neither button is autoDefault; the Enter rows in
    // tst_keyboard depend on this.
    QVERIFY(child<QPushButton>("Button1")->isDefault());
    QVERIFY(!child<QPushButton>("Button1")->autoDefault());
    QVERIFY(!child<QPushButton>("Button2")->autoDefault());
    QVERIFY(child<TProfileBox>("cmbProfile")->isEditable());
    // The buddies make the Alt letters of &Volume and &Profile move the focus to the number box
    // and the profile box.
    QCOMPARE(child<QLabel>("Label3")->buddy(), txtVol);
    QCOMPARE(child<QLabel>("Label4")->buddy(), child<QWidget>("cmbProfile"));

    auto* timer = child<QTimer>("Timer");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 0);
    QVERIFY(!timer->isActive());
    QVERIFY(child<QObject>("VC"));
    QCOMPARE(FWindow->helpFile(), QStringLiteral("manual.htm"));

    // The window starts with the focus on the slider.
    QCOMPARE(QApplication::focusWidget(), slider);
}

void TestLayout::sameInEveryLanguage()
{
    // Every named control's place, size, text and accessible name, the menu's commands and the
    // window's title, as a window made under the translation installed shows them.
    const auto shown = [this] {
        // A new window is made for each language, so the texts are those of the translation
        // installed at that moment.
        FWindow = makeWindow();
        QStringList lines{FWindow->windowTitle()};
        for (const QWidget* w : FWindow->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty())
                continue;
            const QRect r = w->geometry();
            QString text;
            if (const auto* label = qobject_cast<const QLabel*>(w))
                text = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
                text = button->text();
            // Gives one line per control, such as Button1 272,80 53x21 "&Save" followed by its
            // accessible name in quotes; a control that is neither a label nor a button has an
            // empty text.
            lines << QStringLiteral("%1 %2,%3 %4x%5 \"%6\" \"%7\"")
                         .arg(w->objectName())
                         .arg(r.x())
                         .arg(r.y())
                         .arg(r.width())
                         .arg(r.height())
                         .arg(text, w->accessibleName());
        }
        for (const QAction* action : child<QMenu>("PM1")->actions())
            lines << action->text();
        return lines;
    };
    // Translations::install is called with no argument when the test ends, so the rest of the run
    // is not left in Japanese.
    const auto restore = qScopeGuard([] { Translations::install(); });

    Translations::install(QLocale::c());
    const QStringList english = shown();
    // The slider's description is kept from the English window. Without the check that it changes,
    // a translation that failed to load would leave every line equal, and the comparison would
    // pass without testing anything.
    const QString englishDescription = child<QSlider>("VolBar")->accessibleDescription();
    for (const char* name : {"de_DE", "ja_JP"}) {
        Translations::install(QLocale(QLatin1String(name)));
        // Every line must equal the English one: the captions, places and menu texts stay as
        // designed whatever the language.
        QCOMPARE(shown(), english);
        // The translation is in effect: what the window does not show is translated.
        QVERIFY2(child<QSlider>("VolBar")->accessibleDescription() != englishDescription, name);
    }
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
