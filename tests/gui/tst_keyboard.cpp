/*
 * Sends keys, focus changes and mouse moves to the home window, the settings page and some loose
 * widgets, and judges the outcome by counted presses, by the page on top or by the pixels drawn.
 * Focus rings and hover colours are checked on images: one helper counts changed pixels along a
 * button's edge, another the strokes of its glyph. Keyboard focus needs an active window, so the
 * main window is activated again before each test. Afterwards open folder dialogs are cancelled
 * first, and then the pages above home are popped.
 */
#include <QtTest>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QToolButton>

#include "core/app/Global.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/TitleCloseView.h"
#include "gui/kit/TopRightCloseView.h"
#include "gui/kit/ui.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/SettingActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"

namespace {

// The look of desktops on which list items open on a single click.
class SingleClickStyle : public QProxyStyle {
public:
    // Answers one hint itself and passes the others on, so the list otherwise looks and behaves as
    // usual. With this hint set, an item view emits activated() in addition to clicked() for a
    // single click, so a row connected to both would react twice.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ItemView_ActivateItemOnSingleClick) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The folder fields on screen: one per open folder dialog, wherever it is drawn.
QList<QLineEdit*> shownFolderFields() {
    // Looks through the widgets of all windows, so it does not matter whether a dialog is a window
    // of its own or drawn inside the main one. Hidden fields are left out, because a closed dialog
    // may exist for a while before it is deleted.
    QList<QLineEdit*> fields;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* field = qobject_cast<QLineEdit*>(w))
            if (field->objectName() == QLatin1String("folderField") && field->isVisible())
                fields << field;
    return fields;
}

// Cancels every open folder dialog.
void cancelFolderDialogs() {
    for (QLineEdit* field : shownFolderFields()) {
        // Climbs from the field until an ancestor has a cancel button somewhere below it. The
        // nearest such ancestor wins, so the click goes to the dialog around this field, and the
        // break keeps a second button further up from being clicked.
        for (QWidget* w = field->parentWidget(); w; w = w->parentWidget()) {
            if (auto* cancel = w->findChild<QPushButton*>(QStringLiteral("cancelButton"))) {
                cancel->click();
                break;
            }
        }
    }
    // On failure this macro returns from this helper only; cleanup() still goes on to pop the
    // pages.
    QTRY_VERIFY(shownFolderFields().isEmpty());
}

// Sum of the differences in red, green and blue, from 0 to 765, with alpha ignored. White against
// a grey of 205 gives 3 * 50 = 150, which just misses the "> 150" used below.
int colourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// What `widget` looks like on screen, its parents' backgrounds included.
QImage onScreen(QWidget* widget) {
    return guitest::drawnIn(widget->window(), widget);
}

// Pixels of a button's middle that stand out from the colour most of it has: the
// strokes of its glyph.
int glyphPixels(const QImage& image) {
    // Cuts a fifth off each side so that borders and focus rings do not count as glyph: a button
    // of 40 by 40 leaves its middle 24 by 24.
    const QImage middle = image.copy(image.rect().adjusted(
        image.width() / 5, image.height() / 5, -image.width() / 5, -image.height() / 5));
    // The most frequent colour is taken as the background, so the count works on any fill, the
    // hover colour included. It relies on the strokes covering less of the middle than the fill
    // does.
    QHash<QRgb, int> counts;
    for (int y = 0; y < middle.height(); ++y)
        for (int x = 0; x < middle.width(); ++x) ++counts[middle.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), background = it.key();
    int standing = 0;
    for (int y = 0; y < middle.height(); ++y)
        for (int x = 0; x < middle.width(); ++x)
            if (colourDistance(middle.pixel(x, y), background) > 150) ++standing;
    return standing;
}

// Pixels within `band` of the edge that differ strongly between two images.
int edgePixelsChanged(const QImage& a, const QImage& b, int band) {
    // Both images must have the same size, since `b` is read at the coordinates of `a`.
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool edge =
                x < band || y < band || x >= a.width() - band || y >= a.height() - band;
            if (edge && colourDistance(a.pixel(x, y), b.pixel(x, y)) > 150) ++changed;
        }
    return changed;
}

}  // namespace

// Keyboard use of the home window and the settings page, and their looks under
// focus and hover.
class TestKeyboard : public QObject {
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so the style has to stay above the fixture.
    // setStyle() does not take ownership of it.
    SingleClickStyle singleClick;  // outlives every widget that uses it
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    MyHomePage* home() const { return app->home(); }
    // Returns the page that is on top after the push, or null if that is not a settings page.
    SettingActivity* openSettings() {
        app->push(new SettingActivity());
        auto* page = qobject_cast<SettingActivity*>(app->topPage());
        return page;
    }
    // Ends only when the home page comes to the top, so home must be somewhere in the stack.
    void backHome() {
        while (app->topPage() != home()) app->pop();
    }

private slots:
    void initTestCase() {
        QVERIFY(fixture.start());
        app = fixture.app();
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app));
    }
    // Repeated for each test because one of them activates a window of its own, and setFocus()
    // gives no keyboard focus in an inactive window.
    void init() {
        app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app));
    }
    void cleanup() {
        // The dialogs go first, while the page that opened them is still there.
        cancelFolderDialogs();
        backHome();
    }
    void cleanupTestCase() { fixture.stop(); }

    void enterPressesMaterialButton_data();
    void enterPressesMaterialButton();
    void enterPressesHomeAndSettingsButtons();
    void escapeClosesSettings();
    void keyboardFocusShowsARing();
    void settingsRowOpensOneDialog_data();
    void settingsRowOpensOneDialog();
    void closeCrossStaysVisibleOnHover_data();
    void closeCrossStaysVisibleOnHover();
};

// Return and the keypad's Enter are different key codes, and the keypad one comes with a modifier,
// so a handler that checks one code or demands no modifiers misses the other. The greyed rows
// expect a press as well: greyed is a look here, not a disabled button.
void TestKeyboard::enterPressesMaterialButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("greyed");
    QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << false;
    QTest::newRow("Return, greyed") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    QTest::newRow("keypad Enter, greyed")
        << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
}

void TestKeyboard::enterPressesMaterialButton() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, greyed);
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    int presses = 0;
    auto* button = new MaterialButtonEx(
        QStringLiteral("确认"), [&presses] { ++presses; }, greyed, std::nullopt, &host);
    layout->addWidget(button);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    button->setFocus(Qt::TabFocusReason);

    QTest::keyClick(button, Qt::Key(key), modifiers);
    // keyClick() sends a press and a release, and only one of the two may run the callback.
    QCOMPARE(presses, 1);
    // Holding the key down does not repeat the press.
    QKeyEvent repeated(QEvent::KeyPress, key, modifiers, QStringLiteral("\r"), true);
    QApplication::sendEvent(button, &repeated);
    QCOMPARE(presses, 1);
    // Space presses it as before.
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(presses, 2);
}

void TestKeyboard::enterPressesHomeAndSettingsButtons() {
    LogCapture log;
    home()->floatingButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(home()->floatingButton(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(log.contains("最终结果:Kuidas läheb"));

    home()->settingsButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(home()->settingsButton(), Qt::Key_Return);
    auto* settings = qobject_cast<SettingActivity*>(app->topPage());
    QVERIFY(settings);
    // Lets the page transition end, with a small margin, before the focus is moved on the new
    // page.
    QTest::qWait(ui::kPageTransitionMs + 50);

    // setFocus() works whatever the focus policy is, so the policy is checked separately to know
    // that Tab can reach the cross.
    QVERIFY(settings->closeButton()->focusPolicy() & Qt::TabFocus);
    settings->closeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(settings->closeButton(), Qt::Key_Return);
    QCOMPARE(app->topPage(), home());
    // A keyboard user lands back on the button that opened the page.
    QTRY_VERIFY(home()->settingsButton()->hasFocus());
}

void TestKeyboard::escapeClosesSettings() {
    SettingActivity* settings = openSettings();
    QVERIFY(settings);
    QTest::keyClick(settings, Qt::Key_Escape);
    QCOMPARE(app->topPage(), home());

    // Also when the row list has the focus.
    settings = openSettings();
    settings->list()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(settings->list(), Qt::Key_Escape);
    QCOMPARE(app->topPage(), home());
    // Escape in the list must close the page without opening the dialog of a row.
    QVERIFY(shownFolderFields().isEmpty());
}

void TestKeyboard::keyboardFocusShowsARing() {
    QWidget host;
    host.setAutoFillBackground(true);
    host.setStyleSheet(QStringLiteral("background: white;"));
    auto* layout = new QHBoxLayout(&host);
    // Takes the focus away from the buttons under test, so that each can be drawn without it.
    auto* other = new QPushButton(QStringLiteral("别处"), &host);
    auto* button = new MaterialButtonEx(
        QStringLiteral("提取视频"), [] {}, false, 44, &host);
    auto* greyed = new MaterialButtonEx(
        QStringLiteral("下载"), [] {}, true, std::nullopt, &host);
    layout->addWidget(other);
    layout->addWidget(button);
    layout->addWidget(greyed);
    host.resize(520, 80);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));

    for (MaterialButtonEx* b : {button, greyed}) {
        other->setFocus(Qt::TabFocusReason);
        const QImage plain = onScreen(b);
        const int perimeter = 2 * (b->width() + b->height());
        b->setFocus(Qt::TabFocusReason);
        QVERIFY(b->hasFocus());
        const QImage focused = onScreen(b);
        // Asks for more than a hairline. A button of 100 by 40 has a perimeter of 280; an outline
        // one pixel wide changes 276 pixels and fails, one two pixels wide changes 544 and passes.
        QVERIFY2(edgePixelsChanged(plain, focused, 5) > perimeter,
                 qPrintable(b->text() + QStringLiteral(": no clear focus ring")));

        // A mouse press focuses without the ring.
        other->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->hasFocus());
        // A quarter of the perimeter leaves room for small differences after a click, but not for
        // a ring: at most 69 pixels for the button of 100 by 40.
        QVERIFY2(edgePixelsChanged(plain, onScreen(b), 5) < perimeter / 4,
                 qPrintable(b->text() + QStringLiteral(": ring after a click")));
        // The next key shows it again.
        QTest::keyClick(b, Qt::Key_Shift);
        QVERIFY(edgePixelsChanged(plain, onScreen(b), 5) > perimeter);
    }
}

void TestKeyboard::settingsRowOpensOneDialog_data() {
    QTest::addColumn<bool>("singleClickStyle");
    QTest::addColumn<int>("key");  // 0: a mouse click
    QTest::newRow("single-click desktop, click") << true << 0;
    QTest::newRow("single-click desktop, Return") << true << int(Qt::Key_Return);
    QTest::newRow("single-click desktop, keypad Enter") << true << int(Qt::Key_Enter);
    QTest::newRow("double-click desktop, click") << false << 0;
    QTest::newRow("double-click desktop, Return") << false << int(Qt::Key_Return);
}

void TestKeyboard::settingsRowOpensOneDialog() {
    QFETCH(bool, singleClickStyle);
    QFETCH(int, key);
    SettingActivity* settings = openSettings();
    QListWidget* list = settings->list();
    // Only this list gets the style. In the other rows the list keeps the style it has, and the
    // comparison below makes sure that one really asks for a double click.
    if (singleClickStyle) list->setStyle(&singleClick);
    QCOMPARE(list->style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, list),
             int(singleClickStyle));

    if (key == 0) {
        // Item views take mouse events on their viewport, and visualItemRect() is in the
        // viewport's coordinates too.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
    } else {
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }
    QTRY_VERIFY(!shownFolderFields().isEmpty());
    QTest::qWait(100);  // anything opened late shows up too
    // One field means one dialog. A row that answered both the click and the activation would show
    // two.
    QCOMPARE(shownFolderFields().size(), 1);
}

void TestKeyboard::closeCrossStaysVisibleOnHover_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("settings page") << QStringLiteral("settings");
    QTest::newRow("TitleCloseView") << QStringLiteral("title");
    QTest::newRow("TopRightCloseView") << QStringLiteral("topRight");
}

void TestKeyboard::closeCrossStaysVisibleOnHover() {
    QFETCH(QString, where);
    QAbstractButton* close = nullptr;
    if (where == QLatin1String("settings")) {
        close = openSettings()->closeButton();
    } else {
        // Dialogs show these bars on white.
        auto* page = new QWidget();
        page->setAutoFillBackground(true);
        page->setStyleSheet(QStringLiteral("background: white;"));
        auto* layout = new QVBoxLayout(page);
        if (where == QLatin1String("title")) {
            auto* view = new TitleCloseView(
                QStringLiteral("选择目录"), [] {}, page);
            layout->addWidget(view);
            close = view->closeButton();
        } else {
            auto* view = new TopRightCloseView([] {}, page);
            layout->addWidget(view);
            close = view->closeButton();
        }
        layout->addStretch(1);
        app->push(page);
    }
    // A page sliding in can count as visible while it is still outside the window, so the cross's
    // position is checked as well.
    QTRY_VERIFY(close->isVisible() && close->mapTo(app, QPoint()).x() < app->width());
    QVERIFY2(glyphPixels(onScreen(close)) >= 20, "the cross shows at rest");

    QTest::mouseMove(close, close->rect().center());
    // Hover arrives through the event loop, so the image is taken only once the button knows the
    // pointer is over it.
    QTRY_VERIFY(close->underMouse());
    const int shown = glyphPixels(onScreen(close));
    QVERIFY2(shown >= 20, qPrintable(QStringLiteral("%1 glyph pixels under hover").arg(shown)));
    // Moves the pointer off the cross, so that the next row starts with its button at rest.
    QTest::mouseMove(app, QPoint(5, 5));
}

VIDRAKE_TEST_GUI_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
