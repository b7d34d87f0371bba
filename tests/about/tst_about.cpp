/*
 * Tests the About dialog through its real widgets: each test function gets a fresh, shown owner
 * window with the dialog created as its hidden child, drives the dialog with synthesized keys and
 * with mouse input sent through its window, and checks its layout, closing keys, reuse, placement,
 * link styling and link clicks. A recording opener stands in for the browser, so each request to
 * open something is only recorded. Modal tests go through runModal, which runs their actions
 * inside exec() and ends a loop that stays open by timer. The remaining tests check the icon's
 * sizes and image files, the desktop entry and the documents copied into the build folder.
 */
#include "ui/AppIcon.h"
#include "ui/Opener.h"
#include "ui/about.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Records what the dialog asks to open instead of starting a browser.
class RecordingOpener : public TOpener
{
public:
    // Finds no program and records every start and URL, reporting success each time; linkClick
    // counts urls afterwards and requires started to stay empty.
    QString findProgram(const QString&) const override { return {}; }
    bool startDetached(const QString& program, const QStringList&) override
    {
        started << program;
        return true;
    }
    bool openUrl(const QUrl& url) override
    {
        urls << url;
        return true;
    }

    // Public so that tests can read what was asked for once the modal run has returned.
    QStringList started;
    QList<QUrl> urls;
};

// result stays -1 until exec() returns; endedByFallback is set only when the ten-second timer had
// to end the loop.
struct ModalRun
{
    int result = -1;
    bool endedByFallback = false;
};

// Shows the dialog modally, as the version label's menu does, runs whileShown inside its modal
// loop and returns when the loop has ended. A loop that the actions under test fail to end is
// ended after ten seconds, and the run says so.
ModalRun runModal(TfrmAbout& dialog, const std::function<void()>& whileShown)
{
    ModalRun run;
    // A zero-delay timer fires only once exec() is processing events, so whileShown runs inside
    // the modal loop; the context object &dialog drops the call if the dialog goes first.
    QTimer::singleShot(0, &dialog, [&] {
        if (dialog.isVisible())
            whileShown();
    });
    QTimer fallback;
    fallback.setSingleShot(true);
    // done(1000) makes exec() return 1000, which is neither Accepted nor Rejected, so a result
    // check fails as well as the endedByFallback check.
    QObject::connect(&fallback, &QTimer::timeout, &dialog, [&] {
        run.endedByFallback = true;
        dialog.done(1000);
    });
    // The timer lives on this function's stack and is started before exec(), so it is destroyed on
    // return and cannot fire into a later test.
    fallback.start(10000);
    run.result = dialog.exec();
    return run;
}

// Makes the dialog the active window, as the window manager does when a dialog opens; the
// offscreen platform leaves its owner active.
bool activate(QWidget* window)
{
    window->activateWindow();
    // qWaitFor processes events for up to 5000 ms; false means the dialog never became active, and
    // closingKeys then returns early, leaving the fallback timer to end the run and fail the test.
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000);
}

// Mouse input through the window, as the platform delivers it, so that Qt itself derives the
// enter and leave events and the clicks from it. pos is in the widget's coordinates.
QWindow* windowOf(QWidget* widget)
{
    // QTest's mouse functions for a QWindow take positions in that window's coordinates, which is
    // why inWindow maps positions to the top-level widget.
    return widget->window()->windowHandle();
}

QPoint inWindow(QWidget* widget, QPoint pos)
{
    // For lblHT at (64, 80) in the dialog, its point (10, 5) becomes (74, 85) in the dialog's
    // window.
    return widget->mapTo(widget->window(), pos);
}

QString designedGothic()
{
    // The family name the dialog is designed with; tests compare it with the first family of a
    // widget's font.
    return QStringLiteral("ＭＳ Ｐゴシック");
}

QString sourcePath(const QString& relative)
{
    // The macro is a string literal joined to "/" at compile time, so these paths lead into the
    // source tree whatever folder the test runs from.
    return QStringLiteral(KELVARO_SOURCE_DIR "/") + relative;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, which callers' checks (non-empty,
    // contains "<svg", equal to a copy) then reject.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

// Qt Test calls initTestCase once, then init before and cleanup after every test function and
// every data row.
class TestAbout : public QObject
{
    Q_OBJECT

    // A window-text colour unlike black, so that the link's colour before the pointer enters
    // can be told from the black it gets when the pointer leaves.
    const QColor windowText{51, 68, 85};

    RecordingOpener opener;
    std::unique_ptr<QWidget> owner; // stands in for the main window
    TfrmAbout* dialog = nullptr;    // owned by owner

private Q_SLOTS:
    void initTestCase()
    {
        // Set once on the application, so every widget created later inherits this window-text
        // colour unless it sets its own.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::WindowText, windowText);
        QApplication::setPalette(palette);
    }

    void init()
    {
        // Assigning a fresh opener clears the URLs and programs recorded by the previous row.
        opener = RecordingOpener();
        owner = std::make_unique<QWidget>();
        owner->setWindowTitle(QStringLiteral("Kelvaro"));
        // The same place as the "designed place" row of centredOverOwnerOnEveryShowing.
        owner->setGeometry(240, 108, 389, 109);
        owner->show();
        // The owner must be exposed before the dialog is parented to it, so that the dialog's
        // placement and activation have a real window to relate to.
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        // Parented to the owner, so it is deleted together with the owner in cleanup; each test
        // therefore starts with a dialog that has never been shown.
        dialog = new TfrmAbout(opener, owner.get());
    }

    void cleanup()
    {
        // Deleting the owner also deletes the dialog, so the raw pointer is cleared rather than
        // deleted.
        owner.reset();
        dialog = nullptr;
    }

    void createdHiddenAsAFixedDialog()
    {
        QVERIFY(!dialog->isVisible());
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("About"));
        // Minimum and maximum equal to the size means the dialog cannot be resized.
        QCOMPARE(dialog->size(), QSize(302, 100));
        QCOMPARE(dialog->minimumSize(), QSize(302, 100));
        QCOMPARE(dialog->maximumSize(), QSize(302, 100));

        const Qt::WindowFlags flags = dialog->windowFlags();
        // WindowType_Mask keeps only the window type bits, leaving out hints such as the title and
        // close button.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        // A title bar with the close function only, which window managers need for Alt+F4.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
        QVERIFY(!dialog->testAttribute(Qt::WA_DeleteOnClose));

        // value(0) gives an empty string when the font lists no family, so the comparison fails
        // instead of reading past the end.
        QCOMPARE(dialog->font().families().value(0), designedGothic());
        QCOMPARE(dialog->font().pixelSize(), 12);
        QVERIFY(dialog->Button1->isDefault());

        // OK is the only control that takes the focus (tab order 0).
        QList<QWidget*> focusable;
        // findChildren searches all descendants, so a focusable widget nested anywhere in the
        // dialog would show up here.
        for (QWidget* child : dialog->findChildren<QWidget*>()) {
            if (child->focusPolicy() != Qt::NoFocus)
                focusable << child;
        }
        QCOMPARE(focusable, QList<QWidget*>{dialog->Button1});
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("designed");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("fitsDesignedSize"); // our own texts are chosen to fit

        const QString gothic = designedGothic();
        const QString sans = QStringLiteral("MS Sans Serif");
        // Each row lists the child's object name, text, designed rectangle, font family, pixel
        // size, boldness and whether its text must fit the designed width; only Label2 may be
        // wider than designed.
        QTest::newRow("Button1") << "Button1"
                                 << "&OK" << QRect(232, 12, 61, 21) << gothic << 12 << false
                                 << true;
        QTest::newRow("Image1") << "Image1"
                                << "" << QRect(12, 12, 33, 33) << gothic << 12 << false << true;
        QTest::newRow("Label1") << "Label1"
                                << "Kelvaro" << QRect(64, 8, 126, 24) << sans << 19 << true << true;
        QTest::newRow("Label2") << "Label2"
                                << "Version 1.00" << QRect(64, 32, 71, 13) << gothic << 13 << false
                                << false;
        QTest::newRow("Label3") << "Label3" << QStringLiteral("© 2026 Kelvaro team")
                                << QRect(64, 56, 123, 12) << gothic << 12 << false << true;
        QTest::newRow("lblHT") << "lblHT"
                               << "https://kelvaro.org/" << QRect(64, 80, 167, 12) << gothic << 12
                               << false << true;
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, designed);
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, fitsDesignedSize);

        auto* widget = dialog->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), dialog);
        QCOMPARE(widget->font().families().value(0), family);
        QCOMPARE(widget->font().pixelSize(), pixelSize);
        QCOMPARE(widget->font().bold(), bold);
        // Each child must lie within the dialog's 302 by 100 client rectangle, even after a label
        // has grown.
        QVERIFY2(dialog->rect().contains(widget->geometry()), "outside the client area");

        // The button keeps its exact designed geometry; only labels with text may grow.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->geometry(), designed);
            return;
        }
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        // Image1 has no text to measure, so it keeps its exact designed rectangle.
        if (text.isEmpty()) {
            QCOMPARE(label->geometry(), designed);
            return;
        }
        // Labels sit at their designed place with at least their designed size, grown only
        // as far as this system's font needs to show the whole text.
        const QFontMetrics metrics(label->font());
        const int textWidth = metrics.horizontalAdvance(text);
        QCOMPARE(label->pos(), designed.topLeft());
        // Label3, designed 123 wide: a text measuring 130 pixels expects a width of 130, one
        // measuring 100 expects 123.
        QCOMPARE(label->width(), qMax(designed.width(), textWidth));
        QCOMPARE(label->height(), qMax(designed.height(), metrics.height()));
        if (fitsDesignedSize)
            QVERIFY2(textWidth <= designed.width(), qPrintable(QString::number(textWidth)));
    }

    void imageShowsTheIcon()
    {
        const QPixmap shown = dialog->Image1->pixmap();
        QVERIFY(!shown.isNull());
        // deviceIndependentSize gives the logical size, so a pixmap with a higher device pixel
        // ratio still compares as 32 by 32.
        QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(32, 32));
        const QImage expected = kelvaroIcon().pixmap(QSize(32, 32), 1.0).toImage();
        // The shown image is converted to the expected image's format so that only the pixels are
        // compared.
        QCOMPARE(shown.toImage().convertToFormat(expected.format()), expected);
    }

    void closingKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("closes");

        // Enter, keypad Enter, Alt+F4, Alt+O and O alone must close the dialog; Esc, F4 alone,
        // Ctrl+F4 and another letter must not.
        QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << Qt::KeyboardModifiers(Qt::AltModifier)
                                << true;
        QTest::newRow("Alt+O") << int(Qt::Key_O) << Qt::KeyboardModifiers(Qt::AltModifier) << true;
        QTest::newRow("O alone") << int(Qt::Key_O) << Qt::KeyboardModifiers() << true;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false;
        QTest::newRow("F4 alone") << int(Qt::Key_F4) << Qt::KeyboardModifiers() << false;
        QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                 << false;
        QTest::newRow("another letter") << int(Qt::Key_X) << Qt::KeyboardModifiers() << false;
    }

    void closingKeys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, closes);

        QWidget* focused = nullptr;
        bool visibleAfterKey = false;
        const ModalRun run = runModal(*dialog, [&] {
            if (!activate(dialog))
                return;
            focused = QApplication::focusWidget();
            // The key goes to whatever has the focus, which the test afterwards requires to be OK.
            QTest::keyClick(focused, Qt::Key(key), modifiers);
            // Lets the events caused by the key take effect before visibility is read.
            QCoreApplication::processEvents();
            visibleAfterKey = dialog->isVisible();
            // A key that must not close leaves the dialog open, so Return on OK ends the loop here
            // and the run does not have to wait for the timer.
            if (!closes && dialog->isVisible())
                QTest::keyClick(dialog->Button1, Qt::Key_Return);
        });

        QVERIFY2(!run.endedByFallback, "the dialog was not closed");
        QCOMPARE(focused, dialog->Button1);
        if (!closes)
            QVERIFY2(visibleAfterKey, "the key closed the dialog");
        // Closing ends the modal loop with the cancel result and hides the dialog.
        QCOMPARE(run.result, int(QDialog::Rejected));
        QVERIFY(!dialog->isVisible());
    }

    void windowManagerCloseHides()
    {
        // What the window manager's close command (its Alt+F4 or close box) arrives as.
        const ModalRun run = runModal(*dialog, [&] { dialog->windowHandle()->close(); });
        QVERIFY2(!run.endedByFallback, "the dialog was not closed");
        QCOMPARE(run.result, int(QDialog::Rejected));
        QVERIFY(!dialog->isVisible());
        // The native window must still exist after closing, as the same dialog is shown again.
        QVERIFY(dialog->windowHandle());
    }

    void sameObjectServesEveryShowing()
    {
        // A QPointer becomes null when its object is deleted, which tells destruction apart from
        // hiding.
        QPointer<TfrmAbout> guard(dialog);
        QPointer<QPushButton> button(dialog->findChild<QPushButton*>(QStringLiteral("Button1")));
        for (int showing = 1; showing <= 2; ++showing) {
            bool visibleWhileShown = false;
            const ModalRun run = runModal(*dialog, [&] {
                visibleWhileShown = dialog->isVisible() && dialog->isModal();
                QTest::keyClick(dialog->Button1, Qt::Key_Return);
            });
            QVERIFY2(!run.endedByFallback, qPrintable(QStringLiteral("showing %1").arg(showing)));
            QVERIFY(visibleWhileShown);
            QCOMPARE(run.result, int(QDialog::Rejected));
            QVERIFY(!dialog->isVisible());
            // Delivers any pending deleteLater, so a dialog scheduled for deletion on closing
            // would be gone before the guards are checked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(guard, "the dialog was destroyed when closed");
            QVERIFY(button);
            QCOMPARE(guard->findChild<QPushButton*>(QStringLiteral("Button1")), button.data());
        }
        // Two showings must still leave exactly one dialog under the owner.
        QCOMPARE(owner->findChildren<TfrmAbout*>().size(), 1);
    }

    void centredOverOwnerOnEveryShowing_data()
    {
        // The owner's position relative to its screen's available area, and where the dialog
        // must end up.
        QTest::addColumn<QPoint>("fromAreaTopLeft");
        QTest::addColumn<bool>("fromBottomRight"); // fromAreaTopLeft counts from the far corner
        QTest::addColumn<QString>("expect");

        QTest::newRow("designed place") << QPoint(240, 108) << false << "centred";
        QTest::newRow("moved since") << QPoint(400, 300) << false << "centred";
        QTest::newRow("at the top-left corner") << QPoint(0, 0) << false << "centred";
        // Counting from just past the area's far corner, the owner's 389 by 109 frame starts 150
        // pixels left of the right edge and 40 above the bottom, so it extends past both.
        QTest::newRow("past the right and bottom edges")
            << QPoint(-150, -40) << true << "on screen";
        QTest::newRow("past the left and top edges") << QPoint(-350, -90) << false << "on screen";
    }

    void centredOverOwnerOnEveryShowing()
    {
        QFETCH(QPoint, fromAreaTopLeft);
        QFETCH(bool, fromBottomRight);
        QFETCH(QString, expect);

        // A first showing over the owner's first place, so that the one checked is a later one.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->hide();

        const QRect area = owner->screen()->availableGeometry();
        // QRect::bottomRight() is inclusive, hence the extra (1, 1): for an area at (0, 0) of 1920
        // by 1080, (1919, 1079) becomes (1920, 1080), and the target is (1770, 1040).
        const QPoint target = fromBottomRight ? area.bottomRight() + QPoint(1, 1) + fromAreaTopLeft
                                              : area.topLeft() + fromAreaTopLeft;
        owner->move(target);
        // The platform applies the move asynchronously, so the frame position is polled for up to
        // five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(owner->frameGeometry().topLeft(), target, 5000);

        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const QRect frame = dialog->frameGeometry();
        const QRect ownerFrame = owner->frameGeometry();
        if (expect == QLatin1String("centred")) {
            // Allows one pixel either way, as odd differences between the two frames' sizes cannot
            // be halved exactly.
            const QPoint offset = frame.center() - ownerFrame.center();
            QVERIFY2(
                qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
                qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));
        } else {
            QVERIFY2(area.contains(frame), "the dialog is off the screen");
            // As close to the owner's centre as the screen allows: against the edge it passed.
            const bool againstEdge =
                fromBottomRight ? frame.right() == area.right() && frame.bottom() == area.bottom()
                                : frame.left() == area.left() && frame.top() == area.top();
            QVERIFY(againstEdge);
        }
        dialog->hide();
    }

    void linkStyleFollowsThePointer()
    {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QLabel* link = dialog->lblHT;
        const QFont designed = dialog->font();
        auto colour = [link](QPalette::ColorGroup group = QPalette::Active) {
            return link->palette().color(group, QPalette::WindowText);
        };

        // The pointer comes into the dialog over a bare part of it, left of the link.
        const QPoint bare(5, 95);
        // Bringing the pointer into the dialog first means the next move enters the link from the
        // dialog, as a real pointer would.
        QTest::mouseMove(windowOf(dialog), bare);

        // Before the pointer has entered: like the other labels.
        QCOMPARE(dialog->palette().color(QPalette::WindowText), windowText);
        QCOMPARE(colour(), windowText);
        QCOMPARE(link->font(), designed);
        QVERIFY(!link->font().underline());
        QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);

        QTest::mouseMove(windowOf(link), inWindow(link, link->rect().center()));
        // Enter events are delivered through the event loop, so the colour is polled until it
        // turns blue.
        QTRY_COMPARE_WITH_TIMEOUT(colour(), QColor(0, 0, 255), 5000);
        // The inactive group is set as well, so the link keeps its colour when the dialog is not
        // active.
        QCOMPARE(colour(QPalette::Inactive), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        QVERIFY(!link->font().bold());
        QVERIFY(!link->font().italic());
        QVERIFY(!link->font().strikeOut());
        QCOMPARE(link->font().families(), designed.families());
        QCOMPARE(link->font().pixelSize(), designed.pixelSize());
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

        // Leaving for a bare part of the dialog.
        QTest::mouseMove(windowOf(dialog), bare);
        // After leaving, the link is black rather than the palette's window text set in
        // initTestCase, which is how this state is told apart from the first.
        QTRY_COMPARE_WITH_TIMEOUT(colour(), QColor(0, 0, 0), 5000);
        QCOMPARE(colour(QPalette::Inactive), QColor(0, 0, 0));
        QVERIFY(!link->font().underline());
        QVERIFY(!link->font().bold());
        QCOMPARE(link->font().pixelSize(), designed.pixelSize());
        // Once the pointer has entered, the hand cursor stays after it leaves.
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

        // And again on the next visit.
        QTest::mouseMove(windowOf(link), inWindow(link, link->rect().center()));
        QTRY_COMPARE_WITH_TIMEOUT(colour(), QColor(0, 0, 255), 5000);
        QVERIFY(link->font().underline());
        dialog->hide();
    }

    void linkClick_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("opens");

        // A left click opens the page once, a double click once, two separate clicks twice; right
        // and middle clicks and a press released outside the link open nothing.
        QTest::newRow("left click") << "left click" << 1;
        QTest::newRow("double click") << "double click" << 1;
        QTest::newRow("two clicks") << "two clicks" << 2;
        QTest::newRow("right click") << "right click" << 0;
        QTest::newRow("middle click") << "middle click" << 0;
        QTest::newRow("released outside") << "released outside" << 0;
    }

    void linkClick()
    {
        QFETCH(QString, gesture);
        QFETCH(int, opens);

        QLabel* link = dialog->lblHT;
        const QPoint inside = inWindow(link, link->rect().center());
        bool visibleAfterClick = false;
        const ModalRun run = runModal(*dialog, [&] {
            QWindow* window = windowOf(link);
            // Passing over the bare point first makes the pointer enter the link from the dialog,
            // as in linkStyleFollowsThePointer.
            QTest::mouseMove(window, QPoint(5, 95));
            QTest::mouseMove(window, inside);
            if (gesture == QLatin1String("left click")) {
                QTest::mouseClick(window, Qt::LeftButton, {}, inside);
            } else if (gesture == QLatin1String("double click")) {
                QTest::mouseDClick(window, Qt::LeftButton, {}, inside);
            } else if (gesture == QLatin1String("two clicks")) {
                QTest::mouseClick(window, Qt::LeftButton, {}, inside);
                QTest::mouseClick(window, Qt::LeftButton, {}, inside);
            } else if (gesture == QLatin1String("right click")) {
                QTest::mouseClick(window, Qt::RightButton, {}, inside);
            } else if (gesture == QLatin1String("middle click")) {
                QTest::mouseClick(window, Qt::MiddleButton, {}, inside);
            } else if (gesture == QLatin1String("released outside")) {
                QTest::mousePress(window, Qt::LeftButton, {}, inside);
                // The press starts on the link and the release happens 20 pixels right of its
                // right edge, so no click on the link is completed.
                QTest::mouseMove(window, inWindow(link, QPoint(link->width() + 20, 4)));
                QTest::mouseRelease(window, Qt::LeftButton, {},
                                    inWindow(link, QPoint(link->width() + 20, 4)));
            }
            QCoreApplication::processEvents();
            visibleAfterClick = dialog->isVisible();
            // Return on OK ends the modal loop once the gesture and its events are done.
            QTest::keyClick(dialog->Button1, Qt::Key_Return);
        });

        QVERIFY2(!run.endedByFallback, "the dialog was not closed");
        QVERIFY2(visibleAfterClick, "the dialog closed on the link");
        QCOMPARE(opener.urls.size(), opens);
        for (const QUrl& url : opener.urls) {
            QCOMPARE(url, TfrmAbout::homePage());
            QCOMPARE(url, QUrl(link->text())); // the address shown is the one opened
        }
        // The page is opened only through openUrl, never by starting a program directly.
        QVERIFY(opener.started.isEmpty());
    }

    void homePageIsAWebAddress()
    {
        const QUrl page = TfrmAbout::homePage();
        QVERIFY(page.isValid());
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        QVERIFY(!page.host().isEmpty());
    }

    void iconHasItsThreeSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("32") << 32;
        QTest::newRow("48") << 48;
    }

    void iconHasItsThreeSizes()
    {
        QFETCH(int, size);
        const QIcon icon = kelvaroIcon();
        QVERIFY(!icon.isNull());
        // The icon must offer this exact size rather than only a scaled one.
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));

        // Each size is its own drawing, not a scaled copy of another.
        const QImage own(
            QStringLiteral(":/kelvaro/icons/hicolor/%1x%1/apps/kelvaro.png").arg(size));
        QCOMPARE(own.size(), QSize(size, size));
        const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage();
        // Both images are converted to one format so that only their pixels are compared.
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 own.convertToFormat(QImage::Format_ARGB32_Premultiplied));

        // A speaker on a transparent ground.
        QVERIFY(own.hasAlphaChannel());
        // The corner pixel must be fully transparent.
        QCOMPARE(qAlpha(own.pixel(0, 0)), 0);
        int opaque = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(own.pixel(x, y)) > 200 ? 1 : 0;
        }
        // More than an eighth of the pixels must be nearly opaque (alpha above 200): for 16 pixels
        // square that is more than 32 of 256.
        QVERIFY2(opaque > size * size / 8, qPrintable(QString::number(opaque)));
    }

    void iconThemeFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("16") << "res/icons/hicolor/16x16/apps/kelvaro.png" << 16;
        QTest::newRow("32") << "res/icons/hicolor/32x32/apps/kelvaro.png" << 32;
        QTest::newRow("48") << "res/icons/hicolor/48x48/apps/kelvaro.png" << 48;
    }

    void iconThemeFiles()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        // A missing or unreadable file loads as a null image, whose size fails the comparison.
        const QImage image(sourcePath(path));
        QCOMPARE(image.size(), QSize(size, size));
    }

    void scalableIconIsTheSource()
    {
        const QByteArray source = readAll(sourcePath(QStringLiteral("res/icons/kelvaro.svg")));
        QVERIFY(source.contains("<svg"));
        // The copy in the scalable theme folder must be byte for byte the same as the source
        // drawing.
        QCOMPARE(readAll(sourcePath(QStringLiteral("res/icons/hicolor/scalable/apps/kelvaro.svg"))),
                 source);
    }

    void desktopEntry()
    {
        const QList<QByteArray> lines =
            readAll(sourcePath(QStringLiteral("res/kelvaro.desktop"))).split('\n');
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
        QMap<QByteArray, QByteArray> keys;
        for (const QByteArray& line : lines) {
            // Lines without "=" or starting with it are skipped; the value is everything after the
            // first "=", so later ones stay in it.
            const int equals = line.indexOf('=');
            if (equals > 0)
                keys.insert(line.left(equals), line.mid(equals + 1));
        }
        QCOMPARE(keys.value("Type"), QByteArray("Application"));
        QCOMPARE(keys.value("Name"), QByteArray("Kelvaro"));
        QCOMPARE(keys.value("Comment"), QByteArray("Main Volume Controller"));
        QCOMPARE(keys.value("Exec"), QByteArray("kelvaro"));
        QCOMPARE(keys.value("Categories"), QByteArray("AudioVideo;Audio;Mixer;"));
        // The icon it names is the one in the theme folders.
        const QString icon = QString::fromUtf8(keys.value("Icon"));
        QCOMPARE(icon, QStringLiteral("kelvaro"));
        // The named icon must exist at 48 pixels in the theme folders.
        QVERIFY(QFile::exists(
            sourcePath(QStringLiteral("res/icons/hicolor/48x48/apps/%1.png").arg(icon))));
    }

    void documentsBesideTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("readme.txt") << "readme.txt";
        QTest::newRow("manual.htm") << "manual.htm";
    }

    void documentsBesideTheProgram()
    {
        QFETCH(QString, name);
        const QByteArray source = readAll(sourcePath(QStringLiteral("res/") + name));
        QVERIFY(!source.isEmpty());
        // The build folder macro, joined at compile time like the source folder in sourcePath.
        const QString built = QStringLiteral(KELVARO_BINARY_DIR "/") + name;
        QVERIFY2(QFile::exists(built), qPrintable(built));
        QCOMPARE(readAll(built), source); // copied afresh when the document changes
    }
};

// Creates the application object and runs every private slot of TestAbout as a test function.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
