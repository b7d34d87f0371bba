// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of the main window and the About dialog, and the slider's end ticks, measured on a
// grab of the window as the user sees it, in Fusion with a light and two dark palettes: the
// contrast of the text's strongest pixel against the most common colour around it reaches
// WCAG AA (4.5:1 for text, 3:1 for the ticks). Where the designed colour is readable against
// the palette, it stays exactly as designed. The keyboard's focus shows on the push buttons, on
// the focused one only, in each style and palette.

#include "support/MainWindowFixture.h"

#include "mixer/NullMixer.h"
#include "ui/ReadableColour.h"
#include "ui/about.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

double luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Measured
{
    QRgb background = 0;
    QRgb ink = 0;
    double ratio = 0;
};

// The most common colour of the area is its background; the pixel that differs most from it
// is the text's (or the tick's) own colour, where antialiasing leaves it unmixed.
Measured measure(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    Measured m;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            m.background = it.key();
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrast(it.key(), m.background);
        if (ratio > m.ratio) {
            m.ratio = ratio;
            m.ink = it.key();
        }
    }
    return m;
}

// A dark palette as Fusion builds its dark variant: light grey text on a dark window.
QPalette darkPalette(const QColor& window)
{
    const QColor text(240, 240, 240);
    const QColor base = window.darker(140);
    QPalette p(text, window, window.lighter(150), window.darker(150), window.darker(130), text,
               base);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor(48, 140, 198));
    p.setColor(QPalette::LinkVisited, QColor(255, 0, 255));
    QColor placeholder = text;
    placeholder.setAlpha(128);
    p.setColor(QPalette::PlaceholderText, placeholder);
    const QColor disabled(130, 130, 130);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// A high-contrast scheme: white on black, yellow where a control is marked.
QPalette highContrastPalette()
{
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor yellow(255, 255, 0);
    QPalette p(white, black, white, white, white, white, black);
    for (QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
        p.setColor(role, black);
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
        p.setColor(role, white);
    p.setColor(QPalette::Highlight, yellow);
    p.setColor(QPalette::HighlightedText, black);
    p.setColor(QPalette::Link, yellow);
    p.setColor(QPalette::LinkVisited, yellow);
    p.setColor(QPalette::PlaceholderText, white);
    return p;
}

QPalette paletteNamed(const QString& name)
{
    if (name == QLatin1String("light"))
        return QApplication::style()->standardPalette();
    if (name == QLatin1String("dark"))
        return darkPalette(QColor(50, 50, 50));
    if (name == QLatin1String("high contrast"))
        return highContrastPalette();
    return darkPalette(QColor(32, 32, 32)); // "darker"
}

QRect inWindow(const QWidget* w, const QRect& r)
{
    return QRect(w->mapTo(w->window(), r.topLeft()), r.size());
}

// Where a button's or check box's caption is drawn.
QRect captionRect(const QAbstractButton* button)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(button)) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        opt.text = box->text();
        return inWindow(box, box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box));
    }
    const QRect text = button->fontMetrics().boundingRect(button->text().remove(u'&'));
    QRect r(QPoint(0, 0), text.size() + QSize(4, 4));
    r.moveCenter(button->rect().center());
    return inWindow(button, r);
}

// The two end ticks of a horizontal slider with ticks above: the strip above the groove, as
// long as the style's ticks are, at each end, clear of the handle.
QList<QRect> endTickRects(const QSlider* slider)
{
    const int height =
        slider->style()->pixelMetric(QStyle::PM_SliderTickmarkOffset, nullptr, slider) + 1;
    return {inWindow(slider, QRect(0, 0, 14, height)),
            inWindow(slider, QRect(slider->width() - 14, 0, 14, height))};
}

} // namespace

class TestContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void everyTextIsReadable_data();
    void everyTextIsReadable();
    void readableColourRules_data();
    void readableColourRules();
    void focusShowsOnTheFocusedButtonOnly_data();
    void focusShowsOnTheFocusedButtonOnly();

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::shared_ptr<RecordingOpener::Log> FOpened;
    std::unique_ptr<RecordingOpener> FOpener;
    std::unique_ptr<TfrmMain> FWindow;
};

void TestContrast::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void TestContrast::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FOpened = std::make_shared<RecordingOpener::Log>();
    FOpener = std::make_unique<RecordingOpener>(FOpened);
}

void TestContrast::cleanup()
{
    FWindow.reset();
    FOpener.reset();
    if (QApplication::style()->name() != QLatin1String("fusion"))
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void TestContrast::everyTextIsReadable_data()
{
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QString>("window"); // "main" or "about"
    QTest::addColumn<QString>("control");
    // "" as it starts; "hover" with the pointer over it; "left" after the pointer has left it.
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("minimum");
    // The designed colour, where it is readable against this palette and must stay; invalid
    // where the palette decides.
    QTest::addColumn<QColor>("designed");

    const QColor none;
    const QColor versionBlue(215, 228, 242);
    for (const char* palette : {"light", "dark", "darker"}) {
        const bool light = qstrcmp(palette, "light") == 0;
        auto row = [palette](const char* window, const char* control, const char* state,
                             double minimum, const QColor& designed) {
            QTest::addRow("%s %s %s %s", palette, window, control, state)
                << QString::fromLatin1(palette) << QString::fromLatin1(window)
                << QString::fromLatin1(control) << QString::fromLatin1(state) << minimum
                << designed;
        };
        for (const char* control : {"Label1", "Label2", "Label3", "Label4", "chkMute", "Button1",
                                    "Button2", "txtVol", "cmbProfile"})
            row("main", control, "", 4.5, none);
        row("main", "lblVersion", "", 4.5, light ? none : versionBlue);
        row("main", "lblVersion", "hover", 4.5, none);
        row("main", "VolBar", "ticks", 3.0, none);
        for (const char* control : {"Label1", "Label2", "Label3", "Button1"})
            row("about", control, "", 4.5, none);
        row("about", "lblHT", "", 4.5, none);
        row("about", "lblHT", "hover", 4.5, light ? QColor(0, 0, 255) : none);
        row("about", "lblHT", "left", 4.5, light ? QColor(0, 0, 0) : none);
    }
}

void TestContrast::everyTextIsReadable()
{
    QFETCH(QString, palette);
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, state);
    QFETCH(double, minimum);
    QFETCH(QColor, designed);

    QApplication::setPalette(paletteNamed(palette));
    FWindow = createMainWindow(std::make_unique<TNullMixer>(), *FOpener,
                               std::make_shared<RecordingSound::Log>(),
                               FDir->filePath(QStringLiteral("kelvaro.ini")));
    auto* about = new TfrmAbout(*FOpener, FWindow.get());
    FWindow->setAboutDialog(about);
    FWindow->findChild<QLineEdit*>(QStringLiteral("txtVol"))->setText(QStringLiteral("12000"));
    FWindow->findChild<QComboBox*>(QStringLiteral("cmbProfile"))
        ->setEditText(QStringLiteral("Night"));

    QWidget* top = window == QLatin1String("main") ? static_cast<QWidget*>(FWindow.get()) : about;
    top->show();
    QVERIFY(QTest::qWaitForWindowExposed(top));
    QWidget* widget = top->findChild<QWidget*>(control, Qt::FindDirectChildrenOnly);
    QVERIFY(widget);

    // The pointer's arrival and departure, as the window system reports them.
    if (state == QLatin1String("hover") || state == QLatin1String("left")) {
        QEnterEvent enter(QPointF(2, 2), widget->mapTo(top, QPointF(2, 2)),
                          widget->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(widget, &enter);
    }
    if (state == QLatin1String("left")) {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
    QApplication::processEvents();

    const QImage image = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QList<QRect> areas;
    if (state == QLatin1String("ticks"))
        areas = endTickRects(static_cast<QSlider*>(widget));
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        areas = {captionRect(button)};
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        areas = {inWindow(combo->lineEdit(), combo->lineEdit()->rect())};
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        areas = {inWindow(edit, edit->rect().adjusted(3, 3, -3, -3))};
    else
        areas = {inWindow(widget, widget->rect())};

    for (qsizetype i = 0; i < areas.size(); ++i) {
        const Measured m = measure(image, areas[i]);
        qInfo("%s %s %s %s%s: %.2f:1 (#%06x on #%06x)", qPrintable(palette), qPrintable(window),
              qPrintable(control), qPrintable(state),
              areas.size() > 1 ? (i ? " right" : " left") : "", m.ratio, m.ink & 0xffffffu,
              m.background & 0xffffffu);
        QVERIFY2(
            m.ratio >= minimum,
            qPrintable(QStringLiteral("%1:1, below %2:1").arg(m.ratio, 0, 'f', 2).arg(minimum)));
    }
    if (designed.isValid()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY(label);
        QCOMPARE(label->palette().color(QPalette::WindowText), designed);
    }
    top->hide();
}

void TestContrast::focusShowsOnTheFocusedButtonOnly_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("palette");
    for (const char* style : {"Fusion", "Windows", "Adwaita", "Adwaita-Dark"})
        for (const char* palette : {"light", "darker", "high contrast"})
            QTest::addRow("%s %s", style, palette)
                << QString::fromLatin1(style) << QString::fromLatin1(palette);
}

void TestContrast::focusShowsOnTheFocusedButtonOnly()
{
    QFETCH(QString, style);
    QFETCH(QString, palette);
    if (!QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
        QSKIP(qPrintable(style + QStringLiteral(" is not installed")));
    QApplication::setStyle(QStyleFactory::create(style));
    QApplication::setPalette(paletteNamed(palette));
    FWindow = createMainWindow(std::make_unique<TNullMixer>(), *FOpener,
                               std::make_shared<RecordingSound::Log>(),
                               FDir->filePath(QStringLiteral("kelvaro.ini")));
    FWindow->show();
    FWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FWindow.get()));
    auto* save = FWindow->findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* remove = FWindow->findChild<QPushButton*>(QStringLiteral("Button2"));
    auto* slider = FWindow->findChild<QSlider*>(QStringLiteral("VolBar"));
    QVERIFY(save && remove && slider);
    QVERIFY(save->isDefault());

    const auto focusOn = [](QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), w);
    };
    // As a user moves it: with the Tab key, which some styles show otherwise than a focus
    // given by a click or by the program.
    const auto tabTo = [](QWidget* w) {
        for (int i = 0; i < 8 && QApplication::focusWidget() != w; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), w);
    };
    const auto look = [](QPushButton* b) { return b->grab().toImage(); };

    focusOn(slider);
    const QImage saveAlone = look(save);
    const QImage removeAlone = look(remove);

    // The focus on Save, the default button, shows; Delete stays as it was.
    tabTo(save);
    QVERIFY2(look(save) != saveAlone, "Save looks the same with the focus as without");
    QCOMPARE(look(remove), removeAlone);

    // The focus on Delete shows on Delete only: Save looks as without the focus.
    tabTo(remove);
    const QImage removeFocused = look(remove);
    QVERIFY(removeFocused != removeAlone);
    QCOMPARE(look(save), saveAlone);
    // And not as the default button does: Delete made the default, away from the focus, looks
    // otherwise.
    remove->setDefault(true);
    focusOn(slider);
    QVERIFY2(look(remove) != removeFocused,
             "the focused button looks as the default button does without the focus");
    remove->setDefault(false);

    // The same with the focus given otherwise.
    focusOn(save);
    QVERIFY(look(save) != saveAlone);
    focusOn(remove);
    QVERIFY(look(remove) != removeAlone);
    QCOMPARE(look(save), saveAlone);
    FWindow->hide();
}

void TestContrast::readableColourRules_data()
{
    QTest::addColumn<QColor>("preferred");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("windowText");
    QTest::addColumn<QColor>("role"); // the palette's colour for the same meaning
    QTest::addColumn<double>("minimum");
    QTest::addColumn<QColor>("expected"); // invalid: a mix, checked by its contrast

    const QColor grey(239, 239, 239);
    const QColor dark(32, 32, 32);
    QTest::newRow("designed colour that reads stays")
        << QColor(0, 0, 255) << grey << QColor(Qt::black) << QColor(Qt::red) << 4.5
        << QColor(0, 0, 255);
    QTest::newRow("the palette's own where the designed does not read")
        << QColor(215, 228, 242) << grey << QColor(Qt::black) << QColor(80, 80, 80) << 4.5
        << QColor(80, 80, 80);
    QTest::newRow("a translucent role, as it shows on the window")
        << QColor(215, 228, 242) << QColor(Qt::white) << QColor(Qt::black) << QColor(0, 0, 0, 192)
        << 4.5 << QColor(63, 63, 63);
    QTest::newRow("neither reads: towards the text")
        << QColor(0, 0, 255) << dark << QColor(240, 240, 240) << QColor(48, 140, 198) << 4.5
        << QColor();
    QTest::newRow("graphics need less") << QColor(23, 23, 23) << dark << QColor(240, 240, 240)
                                        << QColor(120, 120, 120) << 3.0 << QColor(120, 120, 120);
    QTest::newRow("a text colour that does not read either: black or white")
        << QColor(0, 0, 255) << dark << QColor(40, 40, 40) << QColor(0, 0, 0) << 4.5 << QColor();
}

void TestContrast::readableColourRules()
{
    QFETCH(QColor, preferred);
    QFETCH(QColor, window);
    QFETCH(QColor, windowText);
    QFETCH(QColor, role);
    QFETCH(double, minimum);
    QFETCH(QColor, expected);

    QPalette palette(windowText, window);
    palette.setColor(QPalette::Link, role);
    const QColor result = ReadableColour::readable(preferred, palette, QPalette::Link, minimum);
    QCOMPARE(result.alpha(), 255);
    // The same formula as the measurements above.
    const double ratio = contrast(result.rgb(), window.rgb());
    QVERIFY2(ratio >= minimum, qPrintable(QString::number(ratio)));
    QVERIFY(std::abs(ReadableColour::contrast(result, window) - ratio) < 1e-4);
    if (expected.isValid())
        QCOMPARE(result, expected);
    else
        QVERIFY(result != role && result != preferred);
}

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
