// The state of a material's video address on its grid card and in its details dialog:
// "链接有效至 HH:mm" (with the date when it is not today), "链接已过期" in red, nothing
// when the address names no expiry. The clock is the environment's, set by the test.

#include <QtTest>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

#include "core/app/Environment.h"
#include "core/app/Global.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/dialogs/VideoRreslutView.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/models/BasicGridCell.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/TaskActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/StoreRows.h"

namespace {

// 2026-03-10 12:00:00 in China (UTC+8, the zone the test runs in).
constexpr qint64 kNowS = 1773115200;

// Puts the expiry into the x-expires query parameter as whole seconds since the epoch, not
// milliseconds, so kNowS can be offset and passed straight in.
QString signedAddress(qint64 expiresS) {
    return QStringLiteral(
               "https://v3-web.example.com/video/tos/cn/a.mp4?x-expires=%1&x-signature=s")
        .arg(expiresS);
}

// One case for both the card test and the dialog test. An empty state means the address names no
// expiry, and then nothing may be shown.
struct Shown {
    const char* name;
    QString url;
    QString state;  // as the card and the dialog show it at kNowS
};

// The expected texts hold only while the clock stands at kNowS. The first address ended 3600 s
// earlier. The second ends 7500 s later, which is 2 h 5 min after 12:00, hence 14:05 without a
// date. The third has no x-expires parameter and ends on the next day, so its text carries the
// date. The names must stay distinct, because rowOf() finds a material by its name.
QList<Shown> shownStates() {
    return {
        {"过期素材", signedAddress(kNowS - 3600), QStringLiteral("链接已过期")},
        {"有效素材", signedAddress(1773122700), QStringLiteral("链接有效至 14:05")},
        {"明天素材",
         QStringLiteral("https://v26-web.douyinvod.com/0123456789abcdef0123456789abcdef/"
                        "69b05518/video/tos/cn/a/"),
         QStringLiteral("链接有效至 03-11 01:30")},
        {"未知素材", QStringLiteral("https://v.example.com/plain.mp4"), QString()},
    };
}

}  // namespace

// Checks the address state in the model's roles, in the pixels of the cards and in the details
// dialog, all against the table from shownStates(). Each test starts from empty tables and a clock
// at kNowS, stores its materials, and only then opens the page, which shows what the database
// holds at that moment.
class AddressStateTest : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    TaskActivity* page = nullptr;
    // Milliseconds, while kNowS and the addresses count seconds. The environment's clock reads
    // this field on each call, so assigning it is enough to move the time.
    qint64 clockMs = kNowS * 1000;

    // A fresh page over what the database holds now.
    void openPage() {
        // The page of the previous test is handed over and replaced by the returned one, so
        // pointers taken from the old page must not be kept across this call.
        page = fixture.openTaskPage(page);
        QVERIFY(page->state()->loaded());
    }

    // A shown group holding one material per state.
    void addGroupWithStates() {
        const TaskObject g =
            storerows::addGroup(*global::db, QStringLiteral("链接状态"), 1000, true, true);
        // Counts up from 10 to 13, giving each material its own creation date.
        qint64 created = 10;
        for (const Shown& s : shownStates()) {
            storerows::addMaterial(*global::db, storerows::newMaterial(g, QString::fromUtf8(s.name),
                                                                       created++, s.url));
        }
    }

    // Searches by name, so the tests do not depend on the order in which the page lists the
    // materials. Gives -1 when no row has the name.
    int rowOf(const char* name) const {
        const MaterialListModel* model = page->materialModel();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->material(r).name == QString::fromUtf8(name)) return r;
        return -1;
    }

private slots:
    void initTestCase() {
        QVERIFY(fixture.start(QSize(1200, 800)));
        app = fixture.app();
    }
    void cleanupTestCase() {
        // The page goes while the fixture is still running, and fixture.stop() comes last.
        delete page;
        page = nullptr;
        // The test clock captures this object, so the native one is put back before the fixture
        // stops.
        global::environment().now = global::Environment::native().now;
        fixture.stop();
    }
    void init() {
        QVERIFY(fixture.settle());
        // theCardFollowsTheClock() leaves the clock on another day, so it is set back before each
        // test.
        clockMs = kNowS * 1000;
        global::environment().now = [this] { return clockMs; };
        // remove() returns an error text, and an empty one means success. With both tables
        // emptied, the row count of 4 expected later holds whichever tests ran before.
        QCOMPARE(global::db->remove(QStringLiteral("MaterialObject")), QString());
        QCOMPARE(global::db->remove(QStringLiteral("TaskObject")), QString());
    }
    void cleanup() { QVERIFY(fixture.settle()); }

    void theCardShowsTheState();
    void theCardFollowsTheClock();
    void theDetailsShowTheState();
};

void AddressStateTest::theCardShowsTheState() {
    addGroupWithStates();
    openPage();
    MaterialGridView* grid = page->gridView();
    QCOMPARE(page->materialModel()->rowCount(), 4);
    QVERIFY(grid->columnCount() >= 4);  // every card in view
    // Drawn once, before the loop, so all four cards are judged from the same picture.
    const QImage picture = guitest::rendered(grid->viewport());
    guitest::screenshot(grid, QStringLiteral("address-state-grid"));
    for (const Shown& s : shownStates()) {
        const int row = rowOf(s.name);
        QVERIFY2(row >= 0, s.name);
        const QModelIndex index = page->materialModel()->index(row);
        QCOMPARE(index.data(MaterialListModel::AddressStateRole).toString(), s.state);
        const bool expired = s.state == QStringLiteral("链接已过期");
        QCOMPARE(index.data(MaterialListModel::AddressExpiredRole).toBool(), expired);

        // The rectangle comes from the card's place in the viewport, the same coordinates the
        // picture has.
        const QRect line = BasicGridCell::addressStateRect(grid->cardRect(row));
        QVERIFY(picture.rect().contains(line));
        const guitest::Ink ink = guitest::inkIn(picture, line);
        if (s.state.isEmpty()) {
            QVERIFY2(ink.other == 0, s.name);  // the line is left blank
        } else if (expired) {
            // A minimum amount of red rather than an exact count, since the number of coloured
            // pixels depends on how the glyphs are drawn.
            QVERIFY2(ink.red >= 20, s.name);
            QVERIFY2(ink.grey == 0, s.name);
        } else {
            QVERIFY2(ink.grey >= 20, s.name);
            QVERIFY2(ink.red == 0, s.name);
        }
        // The line lies between the title and the "详情" button.
        const QRect card = grid->cardRect(row);
        QVERIFY(line.top() > BasicGridCell::partRect(BasicGridCell::Part::Title, card).bottom());
        QVERIFY(line.bottom() < BasicGridCell::partRect(BasicGridCell::Part::Details, card).top());
    }
}

// The state is read when the card is drawn: a later clock shows a later state.
void AddressStateTest::theCardFollowsTheClock() {
    addGroupWithStates();
    openPage();
    MaterialGridView* grid = page->gridView();
    const int row = rowOf("有效素材");
    const QRect line = BasicGridCell::addressStateRect(grid->cardRect(row));
    QVERIFY(guitest::inkIn(guitest::rendered(grid->viewport()), line).red == 0);

    // The clock equals the expiry exactly here, which pins the boundary: the address already
    // counts as expired in that second.
    clockMs = 1773122700LL * 1000;  // 14:05, the moment the address stops working
    // Only the clock has changed, not the model's data, so the repaint is asked for by hand.
    grid->viewport()->update();
    const QModelIndex index = page->materialModel()->index(row);
    QCOMPARE(index.data(MaterialListModel::AddressStateRole).toString(),
             QStringLiteral("链接已过期"));
    const guitest::Ink ink = guitest::inkIn(guitest::rendered(grid->viewport()), line);
    QVERIFY(ink.red >= 20);
    QCOMPARE(ink.grey, 0);

    // The clock now reads 03-08 12:00. The expiry is still 03-10 14:05, no longer today, so the
    // same index must give the text with its date.
    clockMs = (kNowS - 2 * 24 * 3600) * 1000;  // two days earlier: another day's time
    QCOMPARE(index.data(MaterialListModel::AddressStateRole).toString(),
             QStringLiteral("链接有效至 03-10 14:05"));
}

void AddressStateTest::theDetailsShowTheState() {
    addGroupWithStates();
    openPage();
    for (const Shown& s : shownStates()) {
        const int row = rowOf(s.name);
        QVERIFY2(row >= 0, s.name);
        page->state()->onDetails_gridView2(page->materialModel()->material(row),
                                           QStringLiteral("详情"));
        // A QPointer turns null when the dialog is deleted, which the wait at the end of the loop
        // relies on.
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(guitest::activeDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("detailsDialog"));
        auto* view = dialog->findChild<VideoRreslutView*>();
        QVERIFY(view);
        // Positions are compared below, so the video cell has to be on screen first.
        QTRY_VERIFY(view->cell(2)->isVisible());
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("addressState"));
        if (s.state.isEmpty()) {
            // With no expiry the label must not exist at all; an empty one would fail here.
            QVERIFY2(!label, s.name);
        } else {
            QVERIFY2(label, s.name);
            QCOMPARE(label->text(), s.state);
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QVERIFY(label->isVisible());
            // Under the video row.
            const QPoint videoBottom =
                view->cell(2)->mapTo(dialog, QPoint(0, view->cell(2)->height()));
            // Both points are mapped into the dialog's coordinates, as the label and the cell may
            // have different parents.
            QVERIFY(label->mapTo(dialog, QPoint(0, 0)).y() >= videoBottom.y());
            const guitest::Ink ink = guitest::inkIn(guitest::rendered(label), label->rect());
            if (s.state == QStringLiteral("链接已过期")) {
                QVERIFY(ink.red >= 20);
                guitest::screenshot(dialog, QStringLiteral("address-state-details-expired"));
            } else {
                QVERIFY(ink.grey >= 20);
                QCOMPARE(ink.red, 0);
            }
        }
        dialog->reject();
        // Waits until the dialog is really deleted, so that the next round's activeDialog() cannot
        // pick up this one.
        QTRY_VERIFY(!dialog);
    }
}

// The expected local times are China's: UTC+8 all year (a POSIX zone, so no zone
// database is needed).
int main(int argc, char** argv) {
    // POSIX zones count the offset westwards, so the minus sign means eight hours ahead of UTC.
    qputenv("TZ", "CST-8");
    testenv::prepare();
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
    // it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::applyLook(app);
    AddressStateTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_address_state.moc"
