// The state of a material's video file on its grid card and in its details dialog
// ("已下载 1.5 KB", "文件已删除" in red, nothing / "未下载" when never downloaded), answered
// by fileState::Watcher from a worker thread; and "批量下载", which skips the files
// present and fetches a deleted one again. Real files in a temporary folder, a real
// SQLite database, downloads from a file server on 127.0.0.1. The clock is the
// environment's, set by the test.

#include <QtTest>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

#include "core/app/Environment.h"
#include "core/app/Global.h"
#include "core/download/fileState.h"
#include "core/flows/TaskActivityState.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/dialogs/VideoRreslutView.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/ui.h"
#include "gui/models/BasicGridCell.h"
#include "gui/models/MaterialGridView.h"
#include "gui/models/TaskModels.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/TaskActivity.h"
#include "support/AppFixture.h"
#include "support/FileServer.h"
#include "support/GuiTest.h"
#include "support/StoreRows.h"
#include "support/TestEnv.h"

using fileState::Kind;
using fileState::Watcher;

namespace {

// The epoch value falls at 04:00 UTC on that day and is a whole number of seconds, so kStartMs /
// 1000 loses nothing where a test builds an expiry time from it.
constexpr qint64 kStartMs = 1773115200000;  // 2026-03-10

// Creates the parent folders, replaces any file already at the path, and returns the path so that
// a call can stand directly as addMaterial()'s path argument. QFile closes when it goes out of
// scope, so the full size is on disk once this returns. A file that can't be opened ends the whole
// run through qFatal, because QVERIFY can't be used in a function that returns a value.
QString writeFile(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("write file");
    f.write(QByteArray(size, 'v'));
    return path;
}

// Queries the database at each call instead of the page's model, so a QTRY loop around it sees the
// moment a download has stored its path. A failed query and an absent row both give nullopt.
std::optional<MaterialObject> storedMaterial(const QString& key) {
    const auto list = queryMaterialObject(*global::db, QStringLiteral("key == ?"), {key});
    if (!list || list->isEmpty()) return std::nullopt;
    return list->first();
}

// The line under a card's title, cut in its left and right halves.
QRect leftHalf(const QRect& line) {
    return QRect(line.left(), line.top(), line.width() / 2, line.height());
}
QRect rightHalf(const QRect& line) {
    return QRect(line.left() + line.width() / 2, line.top(), line.width() - line.width() / 2,
                 line.height());
}

}  // namespace

// Each test gets an empty database, a new folder and the clock back at kStartMs from init(), while
// the window, the file server and the page carry over from one test to the next. Tests that use
// the page store their rows first and call openPage() afterwards. File states arrive from a
// worker, so they are awaited with QTRY macros; a plain QCOMPARE on a state marks an answer that
// must already be there.
class FileStateTest : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    // Handed back to the fixture at each openPage() and deleted in cleanupTestCase() before the
    // fixture stops.
    TaskActivity* page = nullptr;
    // Replaced for each test; QTemporaryDir deletes its folder when destroyed, so files of an
    // earlier test are gone.
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<FileServer> files;
    // What the application takes for the current time, in milliseconds. It moves only when a test
    // adds to it, which lets a test pass kMaxAgeMs exactly, without sleeping.
    qint64 clockMs = kStartMs;

    QString pathIn(const QString& name) const { return scratch->filePath(name); }

    // A failing QVERIFY in here returns from this helper only; the calling test runs on, already
    // marked as failed.
    void openPage() {
        page = fixture.openTaskPage(page);
        QVERIFY(page->state()->loaded());
    }

    int rowOf(const QString& key) const { return page->materialModel()->rowOfKey(key); }

    // Finds the row by key at each call, so a QTRY loop holds no index that a change of the model
    // could make stale.
    QModelIndex indexOf(const QString& key) const {
        return page->materialModel()->index(rowOf(key));
    }

    // Builds a row whose video address is the local server's 3000-byte file, so a finished
    // download shows as "已下载 2.9 KB" (3000 / 1024 = 2.93). An empty path stands for never
    // downloaded; a path where nothing was written stands for a deleted file. The checked flag is
    // what "批量下载" goes by.
    MaterialObject addMaterial(const TaskObject& g, const QString& name, qint64 created,
                               const QString& path, bool checked = false) {
        MaterialObject m =
            storerows::newMaterial(g, name, created, files->url(QStringLiteral("/file/3000")));
        m.path = path;
        m.isCheck = checked;
        return storerows::addMaterial(*global::db, m);
    }

private slots:
    void initTestCase() {
        QVERIFY(fixture.start(QSize(1200, 800)));
        files = std::make_unique<FileServer>();
    }
    void cleanupTestCase() {
        delete page;
        page = nullptr;
        // The clock set in init() captures this object, so the native one goes back before the
        // object's life ends.
        global::environment().now = global::Environment::native().now;
        files.reset();
        fixture.stop();
    }
    void init() {
        // Work left from the test before is settled first, since the lines below replace the
        // folder and remove the rows it may still be using.
        QVERIFY(fixture.settle());
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        clockMs = kStartMs;
        // Captures the object, not the value, so a later "clockMs += ..." is seen at the next
        // call.
        global::environment().now = [this] { return clockMs; };
        // The application's watcher is shared by all tests. With the clock set back to kStartMs,
        // answers kept from an earlier test would not count as aged.
        Watcher::instance().clear();
        // remove() reports by text: an empty string is success, and a failure prints its message
        // in the comparison.
        QCOMPARE(global::db->remove(QStringLiteral("MaterialObject")), QString());
        QCOMPARE(global::db->remove(QStringLiteral("TaskObject")), QString());
        // Downloads are saved below the test's own folder and vanish with it;
        // batchDownloadSkipsPresentFiles() also checks for this prefix.
        global::defaultDir = scratch->filePath(QStringLiteral("saved"));
        QVERIFY(QDir().mkpath(*global::defaultDir));
    }
    void cleanup() { QVERIFY(fixture.settle()); }

    void sizeTexts_data();
    void sizeTexts();
    void answersFollowTheDisk_data();
    void answersFollowTheDisk();
    void cardsShowTheState();
    void aDeletedFileShowsOnTheNextLook();
    void aDownloadShowsAtOnce();
    void bothLinesFitTheSmallestCard();
    void onlyDrawnCardsAreLookedAt();
    void detailsShowTheState_data();
    void detailsShowTheState();
    void detailsFollowADownload();
    void batchDownloadSkipsPresentFiles();
};

void FileStateTest::sizeTexts_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << QStringLiteral("0 B");
    QTest::newRow("bytes") << qint64(1023) << QStringLiteral("1023 B");
    QTest::newRow("one KB") << qint64(1024) << QStringLiteral("1.0 KB");
    QTest::newRow("KB") << qint64(1536) << QStringLiteral("1.5 KB");
    // One byte short of a MB is 1023.999 KB, which one decimal would turn into "1024.0 KB"; the
    // unit has to be chosen after rounding.
    QTest::newRow("rounds up to MB") << qint64(1048575) << QStringLiteral("1.0 MB");
    // 12.3 * 1048576 is 12897484.8, so this is the first whole byte count to reach 12.3 MB.
    QTest::newRow("MB") << qint64(12897485) << QStringLiteral("12.3 MB");
    QTest::newRow("GB") << qint64(2147483648) << QStringLiteral("2.0 GB");
    // GB is the largest unit, so the number grows instead. The qint64 comes first to keep the
    // whole product in 64 bits; 5000 * 1024 * 1024 * 1024 overflows an int.
    QTest::newRow("many GB") << qint64(5000) * 1024 * 1024 * 1024 << QStringLiteral("5000.0 GB");
}

void FileStateTest::sizeTexts() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(fileState::sizeText(bytes), text);
    // For a present file the card and the dialog use the same words; they differ for one never
    // downloaded, where the card's text is empty and the dialog says "未下载".
    const fileState::State present{Kind::Present, bytes};
    QCOMPARE(fileState::cardText(present), QStringLiteral("已下载 ") + text);
    QCOMPARE(fileState::detailsText(present), QStringLiteral("已下载 ") + text);
}

// One watcher's answers for a path, before and after the file changes on disk: the
// first look, then (the file changed) the cached answer until kMaxAgeMs has passed,
// then a new look.
void FileStateTest::answersFollowTheDisk_data() {
    QTest::addColumn<QString>("name");     // empty: no path stored
    QTest::addColumn<qint64>("before");    // bytes written first; -1 none, -2 a folder
    QTest::addColumn<qint64>("after");     // bytes after the change; -1 removed, -3 as before
    QTest::addColumn<QString>("first");    // the card's text, first answer
    QTest::addColumn<QString>("second");   // the card's text after the change
    QTest::addColumn<QString>("details");  // the dialog's text after the change
    // With an empty name the test returns early, so of the expected texts just the last column is
    // compared.
    QTest::newRow("never downloaded") << QString() << qint64(-1) << qint64(-3) << QString()
                                      << QString() << QStringLiteral("未下载");
    QTest::newRow("present") << QStringLiteral("a.mp4") << qint64(1536) << qint64(-3)
                             << QStringLiteral("已下载 1.5 KB") << QStringLiteral("已下载 1.5 KB")
                             << QStringLiteral("已下载 1.5 KB");
    QTest::newRow("deleted after the download")
        << QStringLiteral("b.mp4") << qint64(2048) << qint64(-1) << QStringLiteral("已下载 2.0 KB")
        << QStringLiteral("文件已删除") << QStringLiteral("文件已删除");
    // A stored path with no file behind it counts as deleted from the first look on, and turns
    // back to present once a file of 3072 bytes appears there.
    QTest::newRow("created again")
        << QStringLiteral("c.mp4") << qint64(-1) << qint64(3072) << QStringLiteral("文件已删除")
        << QStringLiteral("已下载 3.0 KB") << QStringLiteral("已下载 3.0 KB");
    // Something exists at this path, so a bare check for existence would wrongly report a
    // download.
    QTest::newRow("a folder is no download")
        << QStringLiteral("d.mp4") << qint64(-2) << qint64(-3) << QStringLiteral("文件已删除")
        << QStringLiteral("文件已删除") << QStringLiteral("文件已删除");
}

void FileStateTest::answersFollowTheDisk() {
    QFETCH(QString, name);
    QFETCH(qint64, before);
    QFETCH(qint64, after);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, details);
    // A watcher of its own, not the shared instance, so looksQueued() and the spy start at zero
    // and no drawn card adds to them.
    Watcher watcher;
    QSignalSpy changed(&watcher, &Watcher::stateChanged);
    const QString path = name.isEmpty() ? QString() : pathIn(name);
    if (before >= 0) writeFile(path, before);
    if (before == -2) QVERIFY(QDir().mkpath(path));

    if (path.isEmpty()) {
        // Nothing to look at: answered at once, without the worker.
        QCOMPARE(watcher.state(path).kind, Kind::None);
        QCOMPARE(fileState::cardText(watcher.state(path)), QString());
        QCOMPARE(fileState::detailsText(watcher.state(path)), details);
        QCOMPARE(watcher.looksQueued(), qint64(0));
        return;
    }
    // Unknown until the worker answers; asking again meanwhile queues no second look.
    QCOMPARE(watcher.state(path).kind, Kind::Unknown);
    // These repeated calls matter: each state() on an unanswered path could queue a look, yet the
    // count below must still be 1.
    QCOMPARE(watcher.state(path).kind, Kind::Unknown);
    QCOMPARE(fileState::cardText(watcher.state(path)), QString());
    QCOMPARE(fileState::detailsText(watcher.state(path)), QString());
    QCOMPARE(watcher.looksQueued(), qint64(1));
    // The spy gets the signal while QTRY runs the event loop. The signal's argument is the path,
    // which tells a listener which file to refresh.
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toString(), path);
    QCOMPARE(fileState::cardText(watcher.state(path)), first);
    QCOMPARE(watcher.looksQueued(), qint64(1));  // a current answer is not looked at again

    if (after == -1) QVERIFY(QFile::remove(path));
    if (after >= 0) writeFile(path, after);
    // The limit is inclusive: an answer exactly kMaxAgeMs old is still current, so the change made
    // on disk just above must not show yet.
    clockMs += Watcher::kMaxAgeMs;  // not older than the limit yet
    QCOMPARE(fileState::cardText(watcher.state(path)), first);
    QCOMPARE(watcher.looksQueued(), qint64(1));

    clockMs += 1;  // now it is: the cached answer shows while a new look runs
    // This call starts the second look and still returns the old text, so a card doesn't go blank
    // while the worker is busy. For b.mp4 it reads "已下载 2.0 KB" although the file is already gone.
    QCOMPARE(fileState::cardText(watcher.state(path)), first);
    QCOMPARE(watcher.looksQueued(), qint64(2));
    if (second != first) {
        QTRY_COMPARE(changed.size(), 2);
    } else {
        // The same answer again is not announced: wait for the look by a later one.
        watcher.recheck(pathIn(QStringLiteral("marker")));
        QTRY_COMPARE(watcher.cached(pathIn(QStringLiteral("marker"))).kind, Kind::Missing);
        QCOMPARE(changed.size(), 2);  // the marker's
        QCOMPARE(changed.last().first().toString(), pathIn(QStringLiteral("marker")));
    }
    QCOMPARE(fileState::cardText(watcher.cached(path)), second);
    QCOMPARE(fileState::detailsText(watcher.cached(path)), details);
}

void FileStateTest::cardsShowTheState() {
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("文件"), 1000, true, true);
    const MaterialObject none = addMaterial(g, QStringLiteral("未下载"), 10, QString());
    const MaterialObject present =
        addMaterial(g, QStringLiteral("已下载"), 20, writeFile(pathIn("present.mp4"), 1536));
    const MaterialObject gone = addMaterial(g, QStringLiteral("已删除"), 30, pathIn("gone.mp4"));
    openPage();
    MaterialGridView* grid = page->gridView();
    // With three columns the three cards share one row, so each is drawn and gets looked at.
    QVERIFY(grid->columnCount() >= 3);  // every card in view

    QTRY_COMPARE(indexOf(present.key).data(MaterialListModel::FileStateRole).toString(),
                 QStringLiteral("已下载 1.5 KB"));
    QTRY_COMPARE(indexOf(gone.key).data(MaterialListModel::FileStateRole).toString(),
                 QStringLiteral("文件已删除"));
    // No QTRY is needed here: an empty path is answered at once, without the worker.
    QCOMPARE(indexOf(none.key).data(MaterialListModel::FileStateRole).toString(), QString());
    // FileMissingRole is true just for a path whose file is gone; a material never downloaded is
    // not missing.
    QCOMPARE(indexOf(gone.key).data(MaterialListModel::FileMissingRole).toBool(), true);
    QCOMPARE(indexOf(present.key).data(MaterialListModel::FileMissingRole).toBool(), false);
    QCOMPARE(indexOf(none.key).data(MaterialListModel::FileMissingRole).toBool(), false);

    // Taken after the answers have arrived, so one picture serves all the colour checks below. It
    // shows the viewport, which the card rects are measured against.
    const QImage picture = guitest::rendered(grid->viewport());
    guitest::screenshot(grid, QStringLiteral("file-state-grid"));
    const auto lineOf = [grid, this](const QString& key) {
        return BasicGridCell::addressStateRect(grid->cardRect(rowOf(key)));
    };
    // Never downloaded: the line stays blank.
    QCOMPARE(guitest::inkIn(picture, lineOf(none.key)).other, 0);
    // Present: grey, on the right; the left (no address expiry) stays blank.
    const guitest::Ink presentRight = guitest::inkIn(picture, rightHalf(lineOf(present.key)));
    // A threshold, not an exact amount, as the ink a text leaves depends on the font and its
    // smoothing.
    QVERIFY(presentRight.grey >= 20);
    QCOMPARE(presentRight.red, 0);
    QCOMPARE(guitest::inkIn(picture, leftHalf(lineOf(present.key))).other, 0);
    // Deleted: red, on the right.
    const guitest::Ink goneRight = guitest::inkIn(picture, rightHalf(lineOf(gone.key)));
    QVERIFY(goneRight.red >= 20);
    QCOMPARE(goneRight.grey, 0);
    QCOMPARE(guitest::inkIn(picture, leftHalf(lineOf(gone.key))).other, 0);
}

void FileStateTest::aDeletedFileShowsOnTheNextLook() {
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("文件"), 1000, true, true);
    const MaterialObject m =
        addMaterial(g, QStringLiteral("素材"), 10, writeFile(pathIn("video.mp4"), 4096));
    const MaterialObject other =
        addMaterial(g, QStringLiteral("另一个"), 20, writeFile(pathIn("other.mp4"), 1024));
    openPage();
    MaterialGridView* grid = page->gridView();
    QTRY_COMPARE(indexOf(m.key).data(MaterialListModel::FileStateRole).toString(),
                 QStringLiteral("已下载 4.0 KB"));
    QTRY_COMPARE(indexOf(other.key).data(MaterialListModel::FileStateRole).toString(),
                 QStringLiteral("已下载 1.0 KB"));
    // Both answers are in by now, so the count stands still. It is kept as a base because the
    // shared watcher has already counted the looks that opening the page caused.
    const qint64 looks = Watcher::instance().looksQueued();
    QVERIFY(QFile::remove(m.path));  // outside the application

    // Drawn again within the age: the answer stands, nothing is looked at.
    guitest::rendered(grid->viewport());
    QCOMPARE(Watcher::instance().looksQueued(), looks);
    QCOMPARE(indexOf(m.key).data(MaterialListModel::FileStateRole).toString(),
             QStringLiteral("已下载 4.0 KB"));

    // The next look after the age shows the deletion, in red: the answer redraws the
    // card of that file and no other.
    QSignalSpy redrawn(page->materialModel(), &QAbstractItemModel::dataChanged);
    // One millisecond past the inclusive limit, so both answers are out of date at the next
    // drawing.
    clockMs += Watcher::kMaxAgeMs + 1;
    guitest::rendered(grid->viewport());
    QCOMPARE(Watcher::instance().looksQueued(), looks + 2);  // both cards are drawn
    // Waiting until no look is pending keeps the count below honest: a redraw caused by the other
    // card's answer would otherwise come after the comparison. That file still has its 1024 bytes,
    // so its answer is the same and isn't announced.
    QTRY_COMPARE(Watcher::instance().busy(), false);
    QCOMPARE(redrawn.size(), 1);  // only the changed one redraws
    const int row = rowOf(m.key);
    // dataChanged carries the first index, the last index and the roles. The same row in both
    // means a range of exactly one card.
    QCOMPARE(redrawn.first().at(0).value<QModelIndex>().row(), row);
    QCOMPARE(redrawn.first().at(1).value<QModelIndex>().row(), row);
    QVERIFY(redrawn.first().at(2).value<QList<int>>().contains(MaterialListModel::FileStateRole));
    QCOMPARE(indexOf(m.key).data(MaterialListModel::FileStateRole).toString(),
             QStringLiteral("文件已删除"));
    const QRect line = BasicGridCell::addressStateRect(grid->cardRect(rowOf(m.key)));
    QTRY_VERIFY(guitest::inkIn(guitest::rendered(grid->viewport()), rightHalf(line)).red >= 20);
}

// A download through the application shows on its card without waiting for the age.
void FileStateTest::aDownloadShowsAtOnce() {
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("文件"), 1000, true, true);
    const MaterialObject m = addMaterial(g, QStringLiteral("素材"), 10, QString());
    openPage();
    QCOMPARE(indexOf(m.key).data(MaterialListModel::FileStateRole).toString(), QString());
    // Calls the action on the page's state directly, so no click or menu is part of what is
    // tested.
    page->state()->onMaterialAction(page->materialModel()->material(rowOf(m.key)),
                                    TaskActivityState::Action::DownloadVideo);
    // The stored path starts out empty and is filled by the download, so it serves as the sign
    // that the download is through.
    QTRY_VERIFY_WITH_TIMEOUT(!storedMaterial(m.key)->path.isEmpty(), 15000);
    const QString path = storedMaterial(m.key)->path;
    QVERIFY(FileServer::holdsPattern(path, 3000));
    QTRY_COMPARE(indexOf(m.key).data(MaterialListModel::FileStateRole).toString(),
                 QStringLiteral("已下载 2.9 KB"));
    // The clock hasn't moved since init(), so no answer can have aged; the new text is due to the
    // download itself.
    QCOMPARE(clockMs, kStartMs);
}

// At the narrowest card (the window at its smallest size), the address's state and the
// file's state both show: the file's whole at the right, apart from the address's, which
// is cut to the room left.
void FileStateTest::bothLinesFitTheSmallestCard() {
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("窄"), 1000, true, true);
    // Built without the addMaterial() helper, which would put in the file server's address. This
    // one carries an expiry 7200 seconds after the test's clock, so the address has a state to
    // show beside the file's.
    MaterialObject m =
        storerows::newMaterial(g, QStringLiteral("素材"), 10,
                               QStringLiteral("https://v3-web.example.com/a.mp4?x-expires=%1")
                                   .arg(kStartMs / 1000 + 7200));
    m.path = writeFile(pathIn("narrow.mp4"), 12897485);
    storerows::addMaterial(*global::db, m);
    QWidget* window = fixture.app()->window();
    const QSize size = window->size();
    // The window shrinks before the page opens, so the cards are laid out at their narrowest from
    // the start.
    window->resize(window->minimumSize());
    openPage();
    MaterialGridView* grid = page->gridView();
    QTRY_COMPARE(indexOf(m.key).data(MaterialListModel::FileStateRole).toString(),
                 QStringLiteral("已下载 12.3 MB"));
    QVERIFY(!indexOf(m.key).data(MaterialListModel::AddressStateRole).toString().isEmpty());

    const QImage picture = guitest::rendered(grid->viewport());
    guitest::screenshot(grid, QStringLiteral("file-state-narrow-card"));
    const QRect line = BasicGridCell::addressStateRect(grid->cardRect(rowOf(m.key)));
    // The window is shared with the later tests. It gets its size back as soon as the picture and
    // the line's rect are taken, before a check below can leave the function.
    window->resize(size);
    QFont font = grid->font();
    // The width must be measured at the size the card's line is drawn in. With another size the
    // areas below would miss the text.
    font.setPixelSize(12);
    const int fileWidth = QFontMetrics(font).horizontalAdvance(QStringLiteral("已下载 12.3 MB"));
    // Makes sure the card leaves more than 48 pixels beside the file's text; otherwise the address
    // check below would prove little. On failure the line's width is printed.
    QVERIFY2(fileWidth + 48 < line.width(), qPrintable(QString::number(line.width())));
    // QRect::right() is the last column inside, hence the + 1. With a line from 0 to 199 and a
    // text 80 wide, the file area is 120 to 199, the gap 114 to 118 and the address area 0 to 113.
    const QRect fileArea(line.right() - fileWidth + 1, line.top(), fileWidth, line.height());
    const QRect gap(fileArea.left() - 6, line.top(), 5, line.height());
    const QRect addressArea(line.left(), line.top(), gap.left() - line.left(), line.height());
    QVERIFY(guitest::inkIn(picture, fileArea).grey >= 20);
    QCOMPARE(guitest::inkIn(picture, gap).other, 0);
    QVERIFY(guitest::inkIn(picture, addressArea).grey >= 20);
}

// Only the drawn cards are looked at, never on the interface thread: right after a
// drawing no answer is there yet, and the looks queued are exactly the drawn cards'.
void FileStateTest::onlyDrawnCardsAreLookedAt() {
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("大"), 1000);
    // Far more rows than fit on the screen, so a look for each row instead of each drawn card
    // would stand out at once. The rows go straight into a model and never into the database.
    constexpr int kRows = 100000;
    QList<MaterialObject> list;
    list.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        MaterialObject m = storerows::newMaterial(g, QStringLiteral("素材 %1").arg(i), kRows - i);
        // None of these files is written, so each look ends in "文件已删除".
        m.path = pathIn(QStringLiteral("many/%1.mp4").arg(i));
        list.append(m);
    }
    MaterialGridView grid;
    MaterialListModel model;
    model.setMaterials(list);
    grid.setModel(&model);
    grid.resize(1000, 700);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QTRY_VERIFY(grid.columnCount() >= 3);

    // Collects the rows whose card at least touches the viewport. It searches just the given
    // range, as asking for the rect of 100000 rows would be slow; 200 rows are enough because
    // fewer than 60 are drawn.
    const auto drawnRows = [&grid, &model](int from, int to) {
        QList<int> rows;
        for (int r = std::max(0, from); r < std::min(to, model.rowCount()); ++r)
            if (grid.visualRect(model.index(r)).intersects(grid.viewport()->rect())) rows.append(r);
        return rows;
    };
    for (const bool bottom : {false, true}) {
        if (bottom) grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
        // Lets paints still pending from showing or scrolling happen now, so their looks are
        // finished and cleared before the count starts.
        QCoreApplication::processEvents();
        QTRY_VERIFY(!Watcher::instance().busy());  // the looks of earlier drawings answered
        Watcher::instance().clear();
        // Counted as a difference, so the test doesn't rely on clear() setting the counter back.
        const qint64 before = Watcher::instance().looksQueued();
        const QList<int> drawn = bottom ? drawnRows(kRows - 200, kRows) : drawnRows(0, 200);
        QVERIFY(!drawn.isEmpty());
        QVERIFY(drawn.size() < 60);
        guitest::rendered(grid.viewport());
        QCOMPARE(Watcher::instance().looksQueued() - before, qint64(drawn.size()));
        // Has to stand before the QTRY loop below, which runs the event loop and lets the answers
        // in. An answer found here would mean that drawing had waited for the disk.
        for (int r : drawn)  // nothing was looked at here
            QCOMPARE(Watcher::instance().cached(list.at(r).path).kind, Kind::Unknown);
        for (int r : drawn)
            QTRY_COMPARE(model.index(r).data(MaterialListModel::FileStateRole).toString(),
                         QStringLiteral("文件已删除"));
        // Row 50000 is far from both ends and is drawn in neither pass, so nothing may be known
        // about it.
        QCOMPARE(Watcher::instance().cached(list.at(kRows / 2).path).kind, Kind::Unknown);
    }
}

void FileStateTest::detailsShowTheState_data() {
    // The markers differ from those of answersFollowTheDisk_data(), where -2 makes a folder; here
    // it leaves the path empty on disk.
    QTest::addColumn<qint64>("bytes");  // -1 no path stored, -2 a path without a file
    QTest::addColumn<QString>("text");
    QTest::newRow("never downloaded") << qint64(-1) << QStringLiteral("未下载");
    QTest::newRow("present") << qint64(1536) << QStringLiteral("已下载 1.5 KB");
    QTest::newRow("deleted") << qint64(-2) << QStringLiteral("文件已删除");
}

void FileStateTest::detailsShowTheState() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("详情"), 1000, true, true);
    const QString path = bytes == -1
                             ? QString()
                             : (bytes >= 0 ? writeFile(pathIn("d.mp4"), bytes) : pathIn("d.mp4"));
    const MaterialObject m = addMaterial(g, QStringLiteral("素材"), 10, path);
    openPage();
    page->state()->onDetails_gridView2(page->materialModel()->material(rowOf(m.key)),
                                       QStringLiteral("详情"));
    // The QPointer turns null when the dialog is deleted, which the last line of the test waits
    // for: closing must destroy the dialog, not just hide it.
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(guitest::activeDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QStringLiteral("detailsDialog"));
    auto* view = dialog->findChild<VideoRreslutView*>();
    QVERIFY(view);
    QWidget* row = dialog->findChild<QWidget*>(QStringLiteral("fileStateRow"));
    auto* value = dialog->findChild<QLabel*>(QStringLiteral("fileState"));
    QVERIFY(row && value);
    // Polled, because the label can be filled only after the worker's answer for a stored path.
    QTRY_COMPARE(value->text(), text);
    QTRY_VERIFY(row->isVisible());
    QCOMPARE(value->textFormat(), Qt::PlainText);
    // Exactly the caption and the value; findChildren also searches nested widgets, so an extra
    // label anywhere in the row would fail here.
    QVERIFY(row->findChildren<QLabel*>().size() == 2);
    const auto labels = row->findChildren<QLabel*>();
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                        [](QLabel* l) { return l->text() == QStringLiteral("文件:"); }));
    // Under the video row, its value lined up with the rows' values.
    GetVideoCell* video = view->cell(2);
    // The widgets have different parents, so their positions are compared after mapping each to
    // the dialog.
    QVERIFY(row->mapTo(dialog, QPoint(0, 0)).y() >=
            video->mapTo(dialog, QPoint(0, video->height())).y());
    QCOMPARE(value->mapTo(dialog, QPoint(0, 0)).x(),
             video->valueView()->mapTo(dialog, QPoint(0, 0)).x());
    const guitest::Ink ink = guitest::inkIn(guitest::rendered(value), value->rect());
    // Red is kept for the deleted file. "未下载" is written in grey here, although the card leaves
    // its line blank in that case.
    if (bytes == -2) {
        QVERIFY(ink.red >= 20);
        guitest::screenshot(dialog, QStringLiteral("file-state-details-deleted"));
    } else {
        QVERIFY(ink.grey >= 20);
        QCOMPARE(ink.red, 0);
    }
    dialog->reject();
    QTRY_VERIFY(!dialog);
}

// "下载" in the dialog: the row follows the new file.
void FileStateTest::detailsFollowADownload() {
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("详情"), 1000, true, true);
    const MaterialObject m = addMaterial(g, QStringLiteral("素材"), 10, QString());
    openPage();
    page->state()->onDetails_gridView2(page->materialModel()->material(rowOf(m.key)),
                                       QStringLiteral("详情"));
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(guitest::activeDialog());
    QVERIFY(dialog);
    auto* view = dialog->findChild<VideoRreslutView*>();
    auto* value = dialog->findChild<QLabel*>(QStringLiteral("fileState"));
    QVERIFY(view && value);
    QTRY_COMPARE(value->text(), QStringLiteral("未下载"));
    // Checks that the button offers the download before it is clicked, so the click can't set off
    // something else.
    QCOMPARE(view->cell(2)->actionButton()->text(), QStringLiteral("下载"));
    QTest::mouseClick(view->cell(2)->actionButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!storedMaterial(m.key)->path.isEmpty(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(value->text(), QStringLiteral("已下载 2.9 KB"), 15000);
    // The view's own material must take over the new path too, or the dialog would go on working
    // with the old, empty one.
    QCOMPARE(view->material().path, storedMaterial(m.key)->path);
    dialog->reject();
    QTRY_VERIFY(!dialog);
}

// "批量下载" leaves the present files alone and says how many, and fetches a file that
// was deleted again; with every selected file present it only says so.
void FileStateTest::batchDownloadSkipsPresentFiles() {
    const TaskObject g = storerows::addGroup(*global::db, QStringLiteral("批量"), 1000, true, true);
    QList<MaterialObject> present;
    for (int i = 0; i < 3; ++i) {
        // The files have 100, 101 and 102 bytes, unlike the server's 3000, and the materials are
        // ticked, so skipping them is the batch's decision and not a matter of selection.
        present.append(addMaterial(g, QStringLiteral("已下 %1").arg(i), 10 + i,
                                   writeFile(pathIn(QStringLiteral("p%1.mp4").arg(i)), 100 + i),
                                   true));
    }
    const MaterialObject gone =
        addMaterial(g, QStringLiteral("被删"), 20, pathIn(QStringLiteral("gone.mp4")), true);
    const MaterialObject fresh = addMaterial(g, QStringLiteral("新"), 30, QString(), true);
    // Not ticked, so it must stay without a path although it was never downloaded.
    const MaterialObject unticked = addMaterial(g, QStringLiteral("未选"), 40, QString());
    openPage();

    const int before = files->requests();
    QTest::mouseClick(page->downloadAllButton(), Qt::LeftButton);
    // Compared without waiting: the note on the skipped files has to be up when the click returns,
    // before the result replaces it.
    QCOMPARE(Overlay::instance()->text(), QStringLiteral("已跳过 3 个已下载的素材"));
    QTRY_COMPARE_WITH_TIMEOUT(Overlay::instance()->text(), QStringLiteral("已下载 2 个,失败 0 个"),
                              15000);
    // One request for each of the two files fetched, and none for the three present or the
    // unticked one.
    QCOMPARE(files->requests() - before, 2);
    // The skipped rows keep the paths they had, outside the download folder.
    for (const MaterialObject& m : present) QCOMPARE(storedMaterial(m.key)->path, m.path);
    for (const MaterialObject& m : {gone, fresh}) {
        const QString path = storedMaterial(m.key)->path;
        // The deleted material's old path lay outside this folder, so the prefix proves that the
        // new path was stored. The slash keeps a sibling folder with a longer name from matching.
        QVERIFY2(path.startsWith(*global::defaultDir + QLatin1Char('/')), qPrintable(path));
        QVERIFY(FileServer::holdsPattern(path, 3000));
    }
    QVERIFY(storedMaterial(unticked.key)->path.isEmpty());
    // The cards show the new files.
    QTRY_COMPARE(indexOf(gone.key).data(MaterialListModel::FileStateRole).toString(),
                 QStringLiteral("已下载 2.9 KB"));
    QTRY_COMPARE(indexOf(fresh.key).data(MaterialListModel::FileStateRole).toString(),
                 QStringLiteral("已下载 2.9 KB"));

    // Everything selected is present now.
    QVERIFY(guitest::waitOverlayGone(8000));
    QTest::mouseClick(page->downloadAllButton(), Qt::LeftButton);
    QCOMPARE(Overlay::instance()->text(), QStringLiteral("全部下载过了,无需继续下载"));
    // Still 2, counted from before the first click: the second batch asked the server for nothing.
    QCOMPARE(files->requests() - before, 2);
}

// Written out instead of using QTEST_MAIN, because the environment has to be prepared before the
// application exists and the look applied before the tests draw. Qt reads QT_QPA_PLATFORM while
// QApplication is constructed, so setting it later would have no effect; "offscreen" lets the
// tests run without a display. The test object is declared after the application and so is
// destroyed before it.
int main(int argc, char** argv) {
    testenv::prepare();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::applyLook(app);
    FileStateTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_file_state.moc"
