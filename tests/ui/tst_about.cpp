// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog: a fixed dialog shown modally over its owner, its controls, the keys that
// close it, its place on every showing, and the link to the home page.

#include "support/RecordingServices.h"

#include "ui/AppIcon.h"
#include "ui/about.h"

#include <QApplication>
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
    QTimer::singleShot(0, &dialog, [&] {
        if (dialog.isVisible())
            whileShown();
    });
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, &dialog, [&] {
        run.endedByFallback = true;
        dialog.done(1000);
    });
    fallback.start(10000);
    run.result = dialog.exec();
    return run;
}

// Makes the dialog the active window, as the window manager does when a dialog opens; the
// offscreen platform leaves its owner active.
bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000);
}

// Mouse input through the window, as the platform delivers it, so that Qt itself derives the
// enter and leave events and the clicks from it. pos is in the widget's coordinates.
QWindow* windowOf(QWidget* widget)
{
    return widget->window()->windowHandle();
}

QPoint inWindow(QWidget* widget, QPoint pos)
{
    return widget->mapTo(widget->window(), pos);
}

QString designedGothic()
{
    return QStringLiteral("ＭＳ Ｐゴシック");
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

    // A window-text colour unlike black, so that the link's colour before the pointer enters
    // can be told from the black it gets when the pointer leaves.
    const QColor kWindowText{51, 68, 85};

    std::shared_ptr<RecordingOpener::Log> FOpened;
    std::unique_ptr<RecordingOpener> FOpener;
    std::unique_ptr<QWidget> FOwner; // stands in for the main window
    TfrmAbout* FDialog = nullptr;    // owned by FOwner

private Q_SLOTS:
    void initTestCase()
    {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::WindowText, kWindowText);
        QApplication::setPalette(palette);
    }

    void init()
    {
        FOpened = std::make_shared<RecordingOpener::Log>();
        FOpener = std::make_unique<RecordingOpener>(FOpened);
        FOwner = std::make_unique<QWidget>();
        FOwner->setWindowTitle(QStringLiteral("Kelvaro"));
        FOwner->setGeometry(240, 108, 389, 109);
        FOwner->show();
        QVERIFY(QTest::qWaitForWindowExposed(FOwner.get()));
        FDialog = new TfrmAbout(*FOpener, FOwner.get());
    }

    void cleanup()
    {
        FOwner.reset();
        FDialog = nullptr;
    }

    void createdHiddenAsAFixedDialog()
    {
        QVERIFY(!FDialog->isVisible());
        QVERIFY(FDialog->isWindow());
        QCOMPARE(FDialog->windowTitle(), QStringLiteral("About"));
        QCOMPARE(FDialog->size(), QSize(302, 100));
        QCOMPARE(FDialog->minimumSize(), QSize(302, 100));
        QCOMPARE(FDialog->maximumSize(), QSize(302, 100));

        const Qt::WindowFlags flags = FDialog->windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        // A title bar with the close function only, which window managers need for Alt+F4.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
        QVERIFY(!FDialog->testAttribute(Qt::WA_DeleteOnClose));

        QCOMPARE(FDialog->font().families().value(0), designedGothic());
        QCOMPARE(FDialog->font().pixelSize(), 12);
        QVERIFY(FDialog->Button1->isDefault());

        // OK takes the focus first (tab order 0); the link, which the keyboard and a screen
        // reader reach too, is the only other control that takes it.
        QList<QWidget*> focusable;
        for (QWidget* child : FDialog->findChildren<QWidget*>()) {
            if (child->focusPolicy() != Qt::NoFocus)
                focusable << child;
        }
        QCOMPARE(focusable, (QList<QWidget*>{FDialog->Button1, FDialog->lblHT}));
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

        auto* widget = FDialog->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget(), FDialog);
        QCOMPARE(widget->font().families().value(0), family);
        QCOMPARE(widget->font().pixelSize(), pixelSize);
        QCOMPARE(widget->font().bold(), bold);
        QVERIFY2(FDialog->rect().contains(widget->geometry()), "outside the client area");

        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->geometry(), designed);
            return;
        }
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        if (text.isEmpty()) {
            QCOMPARE(label->geometry(), designed);
            return;
        }
        // Labels sit at their designed place with at least their designed size, grown only
        // as far as this system's font needs to show the whole text.
        const QFontMetrics metrics(label->font());
        const int textWidth = metrics.horizontalAdvance(text);
        QCOMPARE(label->pos(), designed.topLeft());
        QCOMPARE(label->width(), qMax(designed.width(), textWidth));
        QCOMPARE(label->height(), qMax(designed.height(), metrics.height()));
        if (fitsDesignedSize)
            QVERIFY2(textWidth <= designed.width(), qPrintable(QString::number(textWidth)));
    }

    void imageShowsTheIcon()
    {
        const QPixmap shown = FDialog->Image1->pixmap();
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(32, 32));
        const QImage expected = kelvaroIcon().pixmap(QSize(32, 32), 1.0).toImage();
        QCOMPARE(shown.toImage().convertToFormat(expected.format()), expected);
    }

    void closingKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("closes");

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
        const ModalRun run = runModal(*FDialog, [&] {
            if (!activate(FDialog))
                return;
            focused = QApplication::focusWidget();
            QTest::keyClick(focused, Qt::Key(key), modifiers);
            QCoreApplication::processEvents();
            visibleAfterKey = FDialog->isVisible();
            if (!closes && FDialog->isVisible())
                QTest::keyClick(FDialog->Button1, Qt::Key_Return);
        });

        QVERIFY2(!run.endedByFallback, "the dialog was not closed");
        QCOMPARE(focused, FDialog->Button1);
        if (!closes)
            QVERIFY2(visibleAfterKey, "the key closed the dialog");
        // Closing ends the modal loop with the cancel result and hides the dialog.
        QCOMPARE(run.result, int(QDialog::Rejected));
        QVERIFY(!FDialog->isVisible());
    }

    void windowManagerCloseHides()
    {
        // What the window manager's close command (its Alt+F4 or close box) arrives as.
        const ModalRun run = runModal(*FDialog, [&] { FDialog->windowHandle()->close(); });
        QVERIFY2(!run.endedByFallback, "the dialog was not closed");
        QCOMPARE(run.result, int(QDialog::Rejected));
        QVERIFY(!FDialog->isVisible());
        QVERIFY(FDialog->windowHandle());
    }

    void sameObjectServesEveryShowing()
    {
        QPointer<TfrmAbout> guard(FDialog);
        QPointer<QPushButton> button(FDialog->findChild<QPushButton*>(QStringLiteral("Button1")));
        for (int showing = 1; showing <= 2; ++showing) {
            bool visibleWhileShown = false;
            const ModalRun run = runModal(*FDialog, [&] {
                visibleWhileShown = FDialog->isVisible() && FDialog->isModal();
                QTest::keyClick(FDialog->Button1, Qt::Key_Return);
            });
            QVERIFY2(!run.endedByFallback, qPrintable(QStringLiteral("showing %1").arg(showing)));
            QVERIFY(visibleWhileShown);
            QCOMPARE(run.result, int(QDialog::Rejected));
            QVERIFY(!FDialog->isVisible());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(guard, "the dialog was destroyed when closed");
            QVERIFY(button);
            QCOMPARE(guard->findChild<QPushButton*>(QStringLiteral("Button1")), button.data());
        }
        QCOMPARE(FOwner->findChildren<TfrmAbout*>().size(), 1);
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
        FDialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(FDialog));
        FDialog->hide();

        const QRect area = FOwner->screen()->availableGeometry();
        const QPoint target = fromBottomRight ? area.bottomRight() + QPoint(1, 1) + fromAreaTopLeft
                                              : area.topLeft() + fromAreaTopLeft;
        FOwner->move(target);
        QTRY_COMPARE_WITH_TIMEOUT(FOwner->frameGeometry().topLeft(), target, 5000);

        FDialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(FDialog));
        const QRect frame = FDialog->frameGeometry();
        const QRect ownerFrame = FOwner->frameGeometry();
        if (expect == QLatin1String("centred")) {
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
        FDialog->hide();
    }

    void linkStyleFollowsThePointer()
    {
        FDialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(FDialog));
        QLabel* link = FDialog->lblHT;
        const QFont designed = FDialog->font();
        auto colour = [link](QPalette::ColorGroup group = QPalette::Active) {
            return link->palette().color(group, QPalette::WindowText);
        };

        // The pointer comes into the dialog over a bare part of it, left of the link.
        const QPoint bare(5, 95);
        QTest::mouseMove(windowOf(FDialog), bare);

        // Before the pointer has entered: like the other labels.
        QCOMPARE(FDialog->palette().color(QPalette::WindowText), kWindowText);
        QCOMPARE(colour(), kWindowText);
        QCOMPARE(link->font(), designed);
        QVERIFY(!link->font().underline());
        QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);

        QTest::mouseMove(windowOf(link), inWindow(link, link->rect().center()));
        QTRY_COMPARE_WITH_TIMEOUT(colour(), QColor(0, 0, 255), 5000);
        QCOMPARE(colour(QPalette::Inactive), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        QVERIFY(!link->font().bold());
        QVERIFY(!link->font().italic());
        QVERIFY(!link->font().strikeOut());
        QCOMPARE(link->font().families(), designed.families());
        QCOMPARE(link->font().pixelSize(), designed.pixelSize());
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

        // Leaving for a bare part of the dialog.
        QTest::mouseMove(windowOf(FDialog), bare);
        QTRY_COMPARE_WITH_TIMEOUT(colour(), QColor(0, 0, 0), 5000);
        QCOMPARE(colour(QPalette::Inactive), QColor(0, 0, 0));
        QVERIFY(!link->font().underline());
        QVERIFY(!link->font().bold());
        QCOMPARE(link->font().pixelSize(), designed.pixelSize());
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

        // And again on the next visit.
        QTest::mouseMove(windowOf(link), inWindow(link, link->rect().center()));
        QTRY_COMPARE_WITH_TIMEOUT(colour(), QColor(0, 0, 255), 5000);
        QVERIFY(link->font().underline());
        FDialog->hide();
    }

    void linkClick_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("opens");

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

        QLabel* link = FDialog->lblHT;
        const QPoint inside = inWindow(link, link->rect().center());
        bool visibleAfterClick = false;
        const ModalRun run = runModal(*FDialog, [&] {
            QWindow* window = windowOf(link);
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
                QTest::mouseMove(window, inWindow(link, QPoint(link->width() + 20, 4)));
                QTest::mouseRelease(window, Qt::LeftButton, {},
                                    inWindow(link, QPoint(link->width() + 20, 4)));
            }
            QCoreApplication::processEvents();
            visibleAfterClick = FDialog->isVisible();
            QTest::keyClick(FDialog->Button1, Qt::Key_Return);
        });

        QVERIFY2(!run.endedByFallback, "the dialog was not closed");
        QVERIFY2(visibleAfterClick, "the dialog closed on the link");
        QCOMPARE(FOpened->opened.size(), opens);
        for (const QUrl& url : FOpened->opened) {
            QCOMPARE(url, TfrmAbout::homePage());
            QCOMPARE(url, QUrl(link->text())); // the address shown is the one opened
        }
        QVERIFY(FOpened->started.isEmpty());
    }

    void homePageIsAWebAddress()
    {
        const QUrl page = TfrmAbout::homePage();
        QVERIFY(page.isValid());
        QCOMPARE(page.scheme(), QStringLiteral("https"));
        QVERIFY(!page.host().isEmpty());
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
