/*
 * Drives the application's window with simulated clicks and keys, while a local parse service and
 * file server supply the data, and checks widgets, global state, stored preferences and files on
 * disk. One application serves the whole run: initTestCase prepares what it reads at start, and
 * cleanupTestCase stops it. Qt Test runs the slots in the order of their declaration, and they
 * share the save folder setting, the server's piece delay and the list of opened folders. Moving a
 * test can therefore change what the next one finds. Most downloads begin with extract(), which
 * fills the page's cells, and then click a cell's button.
 */
#include <QtTest>

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include "core/app/AppContext.h"
#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/app/progressValues.h"
#include "core/download/download.h"
#include "core/net/proxy.h"
#include "core/plugin/pluginHost.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "gui/dialogs/ProxyDialog.h"
#include "gui/dialogs/VideoRreslutView.h"
#include "gui/kit/GetVideoCell.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/PasswordField.h"
#include "gui/kit/ProgressView.h"
#include "gui/kit/openUri.h"
#include "gui/kit/saveBrowse.h"
#include "gui/kit/ui.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/SettingActivity.h"
#include "support/AppFixture.h"
#include "support/FileOpenerStandIn.h"
#include "support/FileServer.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"

// Downloads from the extraction page, the save-folder dialog, the settings page and
// opening a file's folder through the real path-opener plug-in.
class TestSaveAndOpen : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    // Both services are created before the application starts and deleted after it has stopped, so
    // it never runs without them.
    ParseServiceDouble* parser = nullptr;
    FileServer* files = nullptr;
    // Folders and files made by the tests lie under here, so removing this one directory at the
    // end takes them all along.
    QTemporaryDir scratch;
    FileOpenerStandIn opener;  // what the plug-in was asked to open
    QString startFolder;       // the save folder the application started with

    GetVideoActivity* page() const { return qobject_cast<GetVideoActivity*>(app->home()->page(0)); }
    // Null when no dialog is open, and also when the topmost one is another, such as the offer to
    // create a folder. A null result therefore does not prove that the save dialog is gone while
    // something may lie above it. It is looked up anew on each call, so it can be polled in
    // QTRY_VERIFY.
    QDialog* saveDialog() const {
        return qobject_cast<QDialog*>(guitest::activeDialog()) &&
                       guitest::activeDialog()->objectName() == "saveDirDialog"
                   ? qobject_cast<QDialog*>(guitest::activeDialog())
                   : nullptr;
    }
    // Runs one whole extraction and returns when its result is on the page. The number in a path
    // is the size in bytes that the tests expect, so "/file/900000" gives a file of 900000 bytes.
    // A failed check in here leaves only this helper, and the calling test goes on to its next
    // line.
    void extract(const QString& videoPath, const QString& coverPath) {
        // The reply must be set before the click, since the click is what sends the request.
        parser->reply(200,
                      ParseServiceDouble::okBody("海边的日落", files->url(coverPath).toStdString(),
                                                 files->url(videoPath).toStdString()));
        page()->input()->setPlainText("看看 https://v.douyin.com/RH7Gvmr/ 复制此链接");
        QTest::mouseClick(page()->extractButton(), Qt::LeftButton);
        QTRY_COMPARE(app->home()->statusText(), QStringLiteral("获取成功!!!"));
        // Waiting the overlay out keeps the extraction's message from mixing with the overlay
        // texts that a caller checks next.
        QVERIFY(guitest::waitOverlayGone());
    }
    // Replaces the pre-filled folder and confirms. It waits for the dialog to open but not for it
    // to close, so callers that need it gone wait for that themselves.
    void confirmSaveDialog(const QString& folder) {
        QTRY_VERIFY(saveDialog());
        auto* field = saveDialog()->findChild<QLineEdit*>("folderField");
        field->setText(folder);
        QTest::mouseClick(saveDialog()->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    }

private slots:
    // The order matters: the leftover files and the stored preference must exist before
    // fixture.start(), because the clean-up of stale partials and the reading of the save folder
    // happen while the application starts.
    void initTestCase() {
        QVERIFY(opener.install(scratch.path()));

        // The save folder holds what a crashed download left, and files of others.
        startFolder = scratch.filePath("启动时的目录");
        QVERIFY(QDir().mkpath(startFolder));
        const QString partial = QString::fromLatin1(download::kPartialSuffix);
        const QDateTime longAgo = QDateTime::currentDateTime().addDays(-1);
        // One file for each rule of the clean-up: old with our suffix goes, old with a foreign
        // ".part" stays, old and finished stays, ours but fresh stays.
        // startUpRemovedStalePartials() expects exactly the last three.
        for (const QString& name : QStringList{"崩溃.mp4" + partial, "别人的.part", "完成的.mp4",
                                               "新写的.mp4" + partial}) {
            QFile f(startFolder + "/" + name);
            // The flush comes before the time is set back: bytes still in the buffer would be
            // written on closing and make the file look new again.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("bytes") == 5 && f.flush());
            // Written just now: another instance may be downloading it.
            if (!name.startsWith("新写的"))
                QVERIFY(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }
        QVERIFY(QDir().mkpath(startFolder + "/子目录"));
        QFile::copy(startFolder + "/崩溃.mp4" + partial, startFolder + "/子目录/a.mp4" + partial);
        {
            // The block destroys the QSettings at its end, which writes the pending value out
            // before the application starts.
            QSettings prefs(QSettings::NativeFormat, QSettings::UserScope, "Vidrake", "Vidrake");
            prefs.setValue(QString::fromUtf8(prefs::kDefaultDir), startFolder);
        }

        parser = new ParseServiceDouble();
        files = new FileServer();
        testnet::useServices(*parser);
        pluginHost::registerPlugins();
        QVERIFY(pluginHost::appHost()->load(QStringLiteral(VIDRAKE_PLUGIN_PATH),
                                            pluginHost::kPathOpenerExport));
        QVERIFY(fixture.start(QSize(1100, 760)));
        app = fixture.app();
        QCOMPARE(global::defaultDir, std::optional<QString>(startFolder));
        // The check above proves that the stored folder was read. It is then forgotten both in the
        // store and in memory, because downloadVideoThenOpenIt() needs an application without a
        // save folder.
        testenv::storedPreferences().remove(QString::fromUtf8(prefs::kDefaultDir));
        global::defaultDir.reset();
    }
    void cleanupTestCase() {
        // The application goes first, so that no request of its can reach a deleted service.
        fixture.stop();
        delete files;
        delete parser;
    }

    void startUpRemovedStalePartials();
    void saveDialogChecksTheFolder();
    void enterConfirmsAfterARefusal();
    void saveDialogOffersToCreateAMissingFolder_data();
    void saveDialogOffersToCreateAMissingFolder();
    void downloadVideoThenOpenIt();
    void stopDownloadFromTheDialog();
    void coverFromTheDetailsView();
    void settingsPage();
    void failedBrowserCopiesTheAddress_data();
    void failedBrowserCopiesTheAddress();
    void closingDuringADownloadAsks();
};

// Only our own partial files that nothing writes any more, and only in the save
// folder itself.
void TestSaveAndOpen::startUpRemovedStalePartials() {
    const QString partial = QString::fromLatin1(download::kPartialSuffix);
    QStringList left = QDir(startFolder).entryList(QDir::Files);
    // Both lists are sorted the same way, as entryList() may order names differently from
    // QStringList::sort(). Only the set of names counts.
    left.sort();
    QStringList expected{"别人的.part", "完成的.mp4", "新写的.mp4" + partial};
    expected.sort();
    QCOMPARE(left, expected);
    QVERIFY(QFileInfo::exists(startFolder + "/子目录/a.mp4" + partial));
}

// Takes one dialog through a picked folder, a cancelled picker, a file and finally a good folder,
// then cancels a second dialog. The counter shows when the callback runs: it stays 0 through the
// refusal, becomes 1 on the good folder and is still 1 after the cancel.
void TestSaveAndOpen::saveDialogChecksTheFolder() {
    int calls = 0;
    QString chosen;
    // Writes to locals of this method, so no dialog holding it may outlive the method. That is one
    // reason why each dialog is waited away.
    auto keep = [&](const QString& f) {
        ++calls;
        chosen = f;
    };
    QDialog* dialog = saveBrowse::getSaveDir(*global::defaultDocumentDir, keep);
    auto* field = dialog->findChild<QLineEdit*>("folderField");
    QCOMPARE(field->text(), *global::defaultDocumentDir);
    QCOMPARE(field->placeholderText(), QStringLiteral("选择默认下载目录"));
    QCOMPARE(field->width(), 600);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("选择目录"));
    QCOMPARE(saveBrowse::_editingController.data(), field);

    // "浏览" is the standard button: blue, reached by Tab with the focus ring shown.
    auto* browse = dialog->findChild<MaterialButtonEx*>("browseButton");
    QVERIFY(browse);
    QCOMPARE(browse->text(), QStringLiteral("浏览"));
    QVERIFY(!browse->greyed());
    // Focus arrives only once the event loop has run, and Tab moves on from the widget that has
    // it, so the key must wait for this.
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(browse->hasFocus());
    QVERIFY(browse->showsFocusRing());
    QCOMPARE(browse->grab().toImage().pixelColor(4, browse->height() / 2).name(),
             QStringLiteral("#2196f3"));

    // A picked folder replaces the text, a cancelled picker leaves it. Enter on the
    // focused "浏览" opens the picker; it does not confirm the dialog.
    QString startedAt;
    // Stands in for the system's folder picker, which a test could not operate. The start folder
    // it receives must be the text in the field.
    saveBrowse::setFolderPicker([&](QWidget*, const QString& start) {
        startedAt = start;
        return scratch.path();
    });
    QTest::keyClick(browse, Qt::Key_Return);
    QCOMPARE(startedAt, *global::defaultDocumentDir);
    QCOMPARE(field->text(), scratch.path());
    QVERIFY(dialog->isVisible());
    QCOMPARE(calls, 0);
    // An empty string means a cancelled picker. This one also takes the place of the picker above,
    // which writes to the local startedAt.
    saveBrowse::setFolderPicker([](QWidget*, const QString&) { return QString(); });
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(field->text(), scratch.path());

    // A file is not a folder: the dialog stays and says so, in it and above it.
    const QString file = scratch.filePath("a-file.txt");
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    QVERIFY(QFileInfo(file).isFile());
    field->setText(file);
    QTest::mouseClick(dialog->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    QCOMPARE(Overlay::instance()->text(), QStringLiteral("不是文件夹目录,请重试"));
    auto* error = dialog->findChild<QLabel*>("errorLabel");
    QVERIFY(error && error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("不是文件夹目录,请重试"));
    QCOMPARE(guitest::activeDialog(), dialog);  // no offer to create anything
    QVERIFY(dialog->isVisible());
    QCOMPARE(calls, 0);
    QVERIFY(QFileInfo(file).isFile());

    // Confirming the pre-filled documents folder hands it over unchanged.
    field->setText(*global::defaultDocumentDir);
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(!saveDialog());
    QCOMPARE(calls, 1);
    QCOMPARE(chosen, *global::defaultDocumentDir);
    QCOMPARE(app->home()->statusText(), "默认下载目录修改为:" + *global::defaultDocumentDir);

    // "取消" hands over nothing.
    dialog = saveBrowse::getSaveDir(QString(), keep);
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!saveDialog());
    QCOMPARE(calls, 1);
    guitest::screenshot(app, "save_dir_dialog_closed");
}

// A click on "确认" with a refused folder moves the focus to it; once the user is back
// in the field, Enter confirms as before.
void TestSaveAndOpen::enterConfirmsAfterARefusal() {
    int calls = 0;
    QString chosen;
    // The QPointer turns null when the dialog is deleted, so "!dialog" further down proves that it
    // is really gone and not just hidden or covered.
    QPointer<QDialog> dialog = saveBrowse::getSaveDir(QString(), [&](const QString& f) {
        ++calls;
        chosen = f;
    });
    auto* field = dialog->findChild<QLineEdit*>("folderField");
    auto* confirm = dialog->findChild<QPushButton*>("confirmButton");
    const QString file = scratch.filePath("not-a-folder.txt");
    QFile(file).open(QIODevice::WriteOnly);
    // Return and the keypad's Enter are different keys in Qt, so each gets a full round: refused
    // by click, back into the field, refused by key.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        field->setText(file);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(confirm->hasFocus());
        QCOMPARE(dialog->findChild<QLabel*>("errorLabel")->text(),
                 QStringLiteral("不是文件夹目录,请重试"));
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        // Selecting everything makes the typed path replace the old text instead of being added to
        // it.
        field->selectAll();
        guitest::typeText(field, file);
        QTest::keyClick(field, key);  // still a file: refused again, the dialog stays
        QVERIFY(dialog);
        QCOMPARE(calls, 0);
        QCOMPARE(Overlay::instance()->text(), QStringLiteral("不是文件夹目录,请重试"));
    }
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    guitest::typeText(field, scratch.path());
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(!dialog);
    QCOMPARE(calls, 1);
    QCOMPARE(chosen, scratch.path());
}

void TestSaveAndOpen::saveDialogOffersToCreateAMissingFolder_data() {
    QTest::addColumn<QString>("relative");  // under the scratch folder
    QTest::addColumn<bool>("create");       // the answer to the offer
    // Whether the folder exists afterwards. It differs from "create" only in the row where the
    // user agrees but the creation fails.
    QTest::addColumn<bool>("made");
    // Two levels are missing here, so the parent has to be created as well, and the blank in the
    // name must survive.
    QTest::newRow("create") << "新建/下载 目录" << true << true;
    QTest::newRow("decline") << "不要建" << false << false;
    // A folder cannot be made under a file, even by root.
    QTest::newRow("creation fails") << "a-blocker.txt/子目录" << true << false;
}

void TestSaveAndOpen::saveDialogOffersToCreateAMissingFolder() {
    QFETCH(QString, relative);
    QFETCH(bool, create);
    QFETCH(bool, made);
    // Needed by the failing row alone, but made for each one; opening it again only empties it.
    QFile(scratch.filePath("a-blocker.txt")).open(QIODevice::WriteOnly);
    const QString folder = scratch.filePath(relative);
    QVERIFY(!QFileInfo::exists(folder));
    // Empties the status line, so that finding it still empty after a declined or failed creation
    // proves that no change of folder was announced.
    global::zhuangtailan(QString());
    int calls = 0;
    QString chosen;
    QPointer<QDialog> dialog = saveBrowse::getSaveDir(QString(), [&](const QString& f) {
        ++calls;
        chosen = f;
    });
    auto* field = dialog->findChild<QLineEdit*>("folderField");
    field->setText(folder);
    QTest::mouseClick(dialog->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);

    // The refusal shows in the dialog, and the offer opens above it.
    auto* error = dialog->findChild<QLabel*>("errorLabel");
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("文件夹不存在"));
    QWidget* offer = guitest::activeDialog();
    QVERIFY(offer && offer != dialog);
    // The panels are listed from the bottom up: the save dialog stays open below the offer.
    QCOMPARE(ModalLayer::instance()->panels(), (QList<QWidget*>{dialog.data(), offer}));
    QCOMPARE(offer->findChild<QLabel*>("messageLabel")->text(),
             QStringLiteral("文件夹不存在,是否创建?"));
    if (QLatin1String(QTest::currentDataTag()) == QLatin1String("create"))
        guitest::screenshot(app, "save_dir_create_offer");
    // The offer and the save dialog use the same object names for their buttons, so the search
    // must start from the offer.
    QTest::mouseClick(offer->findChild<QPushButton*>(create ? "confirmButton" : "cancelButton"),
                      Qt::LeftButton);

    // Checked without waiting, so the folder has to be made, or refused, within the click itself.
    QCOMPARE(QFileInfo(folder).isDir(), made);
    if (made) {
        QTRY_VERIFY(!dialog);
        QCOMPARE(calls, 1);
        QCOMPARE(chosen, folder);
        QCOMPARE(app->home()->statusText(), "默认下载目录修改为:" + folder);
        return;
    }
    QCOMPARE(calls, 0);
    QCOMPARE(guitest::activeDialog(), dialog.data());
    QVERIFY(dialog->isVisible());
    QCOMPARE(app->home()->statusText(), QString());
    if (create) {
        QCOMPARE(error->text(), QStringLiteral("创建文件夹失败,请检查路径和权限"));
        QCOMPARE(Overlay::instance()->text(), QStringLiteral("创建文件夹失败,请检查路径和权限"));
    }
    // The dialog is still open in the rows without a folder. It must go before the method returns,
    // since its callback refers to calls and chosen, and the next row opens a dialog of its own.
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QCOMPARE(calls, 0);
}

// Expects that no save folder is set, and leaves one behind as the new default. The tests that
// stop a download and fetch a cover rely on it to start without being asked.
void TestSaveAndOpen::downloadVideoThenOpenIt() {
    const QString folder = scratch.filePath("下载 目录");
    QVERIFY(QDir().mkpath(folder));
    // A small delay for each piece keeps the download running long enough for the progress view to
    // be seen.
    files->setPieceDelayMs(5);
    extract("/file/900000", "/file/2000");
    GetVideoCell* video = page()->cell(1);
    QCOMPARE(video->actionButton()->text(), QStringLiteral("下载"));

    // No save folder yet: the folder dialog asks first.
    QTest::mouseClick(video->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(saveDialog());
    guitest::screenshot(saveDialog(), "save_dir_dialog");
    confirmSaveDialog(folder);
    // The view must be seen before its absence is awaited, or the next wait could succeed before
    // the download has begun. That wait gets 20 seconds in place of the usual five.
    QTRY_VERIFY(app->findChild<ProgressView*>());
    guitest::screenshot(app, "download_progress");
    QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<ProgressView*>(), 20000);

    const QString path = page()->materialObject().path;
    QVERIFY2(path.startsWith(folder + "/海边的日落_"), qPrintable(path));
    QVERIFY(FileServer::holdsPattern(path, 900000));
    QCOMPARE(global::defaultDir, std::optional<QString>(folder));  // the new default
    QTRY_COMPARE(video->actionButton()->text(), QStringLiteral("打开"));
    // The folder of the new file was opened, as one argument.
    QTRY_COMPARE(opener.opened(), QStringList{"1:" + folder + "/"});

    // "打开" opens the folder again without downloading.
    const int requests = files->requests();
    QTest::mouseClick(video->actionButton(), Qt::LeftButton);
    QTRY_COMPARE(opener.opened().size(), 2);
    QCOMPARE(files->requests(), requests);
    QVERIFY(!saveDialog());
}

void TestSaveAndOpen::stopDownloadFromTheDialog() {
    files->setPieceDelayMs(40);
    extract("/file/8000000", "/file/2000");
    // Without a default folder the click would open the save dialog instead of starting the
    // download.
    QVERIFY(global::defaultDir);
    QTest::mouseClick(page()->cell(1)->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(app->findChild<ProgressView*>());
    // Progress above zero means that bytes have arrived, so the stop interrupts a real transfer
    // and not one still connecting.
    QTRY_VERIFY(progress::listener_progress > 0);
    ProgressView* view = app->findChild<ProgressView*>();
    QAbstractButton* close = nullptr;
    // Ends with the last button that findChildren() returns.
    for (QAbstractButton* b : view->findChildren<QAbstractButton*>()) close = b;
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!app->findChild<ProgressView*>());
    QTRY_COMPARE(Overlay::instance()->text(), QStringLiteral("已终止!"));
    QCOMPARE(page()->materialObject().path, QString());
    QCOMPARE(page()->cell(1)->actionButton()->text(), QStringLiteral("下载"));
    // The video saved by the earlier test may lie in the same folder, so the check looks for names
    // that a stopped download could leave instead of expecting an empty folder.
    for (const QString& f : QDir(*global::defaultDir).entryList(QDir::Files))
        QVERIFY2(!f.contains("part") && f != "8000000", qPrintable(f));
    // The server is shared, and its delay would slow down the tests that follow.
    files->setPieceDelayMs(0);
}

void TestSaveAndOpen::coverFromTheDetailsView() {
    // The number sets the size of the cover, 4000 bytes, and the ".png" at the end of the address
    // is the suffix expected on the saved file.
    extract("/file/3000", "/file/4000?cover.png");
    const MaterialObject material = page()->materialObject();
    VideoRreslutView view(material, [] {});
    view.show();
    // The opener keeps what earlier tests opened, so only the increase counts here.
    const int before = int(opener.opened().size());
    QTest::mouseClick(view.cell(1)->actionButton(), Qt::LeftButton);  // the cover row
    QTRY_COMPARE(view.cell(1)->actionButton()->text(), QStringLiteral("打开"));
    QVERIFY(view.material().imagePath.endsWith(".png"));
    QVERIFY(FileServer::holdsPattern(view.material().imagePath, 4000));
    QTRY_COMPARE(int(opener.opened().size()), before + 1);
    QCOMPARE(opener.opened().last(), "1:" + *global::defaultDir + "/");
}

void TestSaveAndOpen::settingsPage() {
    // Forgets the folder in memory only, so the row has to fall back to the documents folder.
    global::defaultDir.reset();
    QTest::mouseClick(app->home()->settingsButton(), Qt::LeftButton);
    auto* settings = qobject_cast<SettingActivity*>(app->topPage());
    QVERIFY(settings);
    QCOMPARE(settings->rows().size(), 2);
    QCOMPARE(settings->rows().first().title, QStringLiteral("下载目录"));
    QCOMPARE(settings->rows()[1].title, QStringLiteral("网络代理"));
    QCOMPARE(settings->rows()[1].value, QStringLiteral("跟随系统"));
    QCOMPARE(settings->rows().first().value, *global::defaultDocumentDir);  // none chosen yet
    // Waits until the page has finished sliding in, so that the screenshot and the clicks find its
    // rows where they stay.
    QTest::qWait(ui::kPageTransitionMs + 100);
    guitest::screenshot(app, "settings_page");

    const QString folder = scratch.filePath("设置的目录");
    QVERIFY(QDir().mkpath(folder));
    QListWidget* list = settings->list();
    // Item views receive the mouse on their viewport, and visualItemRect() is given in the
    // viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    QTRY_VERIFY(saveDialog());
    QCOMPARE(saveDialog()->findChild<QLineEdit*>("folderField")->text(),
             *global::defaultDocumentDir);
    confirmSaveDialog(folder);
    QTRY_VERIFY(!saveDialog());
    QCOMPARE(settings->rows().first().value, folder);
    QCOMPARE(global::defaultDir, std::optional<QString>(folder));
    QCOMPARE(testenv::storedPreferences().value(QString::fromUtf8(prefs::kDefaultDir)).toString(),
             folder);

    // "网络代理": an address that is none is refused in the field and nothing is saved;
    // a good one is saved (the password readable by the owner only), in use at once,
    // and shown in the row.
    const QString ini = scratch.filePath("services.ini");
    // Redirects the saving to a file that does not exist yet. Its absence after the refused
    // address then proves that nothing was written.
    AppContext::current().servicesFile = ini;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(1)).center());
    ProxyDialog* proxy = nullptr;
    // The assignment is repeated on each poll and stays null until the topmost panel is a
    // ProxyDialog.
    QTRY_VERIFY((proxy = qobject_cast<ProxyDialog*>(ModalLayer::instance()->topPanel())));
    QVERIFY(proxy->systemChoice()->isChecked());
    QVERIFY(!proxy->addressField()->isEnabled());
    guitest::screenshot(proxy, "proxy_dialog");
    // On its round mark, as a person clicks it.
    QTest::mouseClick(proxy->manualChoice(), Qt::LeftButton, {},
                      QPoint(8, proxy->manualChoice()->height() / 2));
    QVERIFY(proxy->addressField()->isEnabled());
    QTest::keyClicks(proxy->addressField(), "proxy.lan:3128");
    QTest::mouseClick(proxy->saveButton(), Qt::LeftButton);
    QVERIFY(proxy->errorLabel()->isVisible());
    QCOMPARE(proxy->errorLabel()->text(),
             QStringLiteral("代理地址应为 http://主机:端口 或 socks5://主机:端口"));
    QVERIFY(!QFileInfo::exists(ini));
    QCOMPARE(net::proxy().mode, net::Proxy::Mode::System);
    guitest::screenshot(proxy, "proxy_dialog_refused");

    proxy->addressField()->clear();
    QTest::keyClicks(proxy->addressField(), "http://127.0.0.1:3128");
    // The old error disappears as soon as the address is edited, before anything is saved again.
    QVERIFY(!proxy->errorLabel()->isVisible());
    QTest::keyClicks(proxy->userField(), "me");
    QTest::keyClicks(proxy->passwordField(), "pw");
    QTest::keyClick(proxy->passwordField(), Qt::Key_Return);
    QTRY_VERIFY(!ModalLayer::instance()->topPanel());
    QCOMPARE(net::proxy().mode, net::Proxy::Mode::Manual);
    QCOMPARE(net::proxy().hostPort(), QStringLiteral("127.0.0.1:3128"));
    QCOMPARE(net::proxy().user, QStringLiteral("me"));
    QCOMPARE(settings->rows()[1].value, QStringLiteral("手动:http://127.0.0.1:3128"));
    {
        QSettings stored(ini, QSettings::IniFormat);
        QCOMPARE(stored.value("network/proxy").toString(), QStringLiteral("http://127.0.0.1:3128"));
        QCOMPARE(stored.value("network/proxy_password").toString(), QStringLiteral("pw"));
        QCOMPARE(QFile::permissions(ini) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // Reading the file back must give the very proxy in use, so saving and loading agree on
        // each field that is compared.
        QCOMPARE(ServiceSettings::load(ini, {}).proxyChoice(), net::proxy());
    }
    // Puts both the settings and the network back to the system's proxy. Otherwise later tests
    // would send their requests to port 3128, where this test runs no proxy.
    ServiceSettings::current().proxy = QStringLiteral("system");
    ServiceSettings::current().proxyUser.clear();
    ServiceSettings::current().proxyPassword.clear();
    net::useProxy(net::Proxy{});

    QTest::mouseClick(settings->closeButton(), Qt::LeftButton);
    QCOMPARE(app->topPage(), app->home());
}

void TestSaveAndOpen::failedBrowserCopiesTheAddress_data() {
    // A code other than 0 must lead to the copied address, and 0 must leave the clipboard alone.
    QTest::addColumn<int>("exitCode");  // of the desktop's xdg-open
    QTest::newRow("no browser registered") << 3;
    QTest::newRow("the browser failed") << 4;
    QTest::newRow("opened") << 0;
}

// The system's launcher hands a web address to xdg-open; when that finds no browser it
// fails after it was started, and the address is copied instead.
void TestSaveAndOpen::failedBrowserCopiesTheAddress() {
    QFETCH(int, exitCode);
    QTemporaryDir bin;
    const QString log = bin.filePath("xdg-open.log");
    QFile script(bin.filePath("xdg-open"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script logs the number of its arguments and the first one, then ends with the wanted
    // code. Only %1 and %2 are filled in by arg(); the '%s' belongs to the shell's printf and
    // stays.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '%1'\nexit %2\n")
                     .arg(log)
                     .arg(exitCode)
                     .toUtf8());
    // Closing writes the buffered text out and ends the write access, without which Linux may
    // refuse to run the file.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The script's folder comes first, so it is found before an installed xdg-open. The old
    // entries stay for the other programs.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
    global::environment().launch = nullptr;  // the system's
    Overlay::instance()->dismiss();
    QVERIFY(guitest::waitOverlayGone());
    // A known text makes both outcomes visible: replaced by the address, or left as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("之前的剪贴板"));

    const QString address = QStringLiteral("https://example.com/视频?id=7&t=2");
    openUri::openUrl(address);
    // PATH is needed only while openUrl() starts the process. It is restored before the checks, as
    // a failed one would leave the method early.
    qputenv("PATH", path);
    // Gives an empty string while the log does not exist yet, so it can be polled.
    auto launched = [&log] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QTRY_VERIFY(!launched().isEmpty());
    // One argument in encoded form: 视频 arrives as %E8%A7%86%E9%A2%91, and the "&" has not split
    // the address. The clipboard, in contrast, gets the address as it was passed in.
    QCOMPARE(launched(), "1:" + QUrl(address).toString(QUrl::FullyEncoded) + "\n");
    if (exitCode != 0) {
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), address);
        QCOMPARE(Overlay::instance()->text(),
                 QStringLiteral("已复制网址,请到浏览器粘贴打开网址链接"));
    } else {
        QTest::qWait(300);  // xdg-open has ended by then: nothing more comes of it
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的剪贴板"));
        QCOMPARE(Overlay::instance()->kind(), Overlay::Kind::None);
    }
}

// Closing the window while a file arrives asks first, in the window; "取消" lets the
// download go on, "确认" stops it and leaves no partial file before the window goes.
void TestSaveAndOpen::closingDuringADownloadAsks() {
    const QString folder = scratch.filePath("退出时的下载");
    QVERIFY(QDir().mkpath(folder));
    // Set directly, so the click starts the download without the folder dialog, and into a folder
    // that holds nothing else.
    global::defaultDir = folder;
    files->setPieceDelayMs(40);
    extract("/file/8000000", "/file/2000");
    QTest::mouseClick(page()->cell(1)->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(progress::listener_progress > 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);  // the partial
    // Qt would otherwise quit the application when its last window closes, while this test still
    // has to show the window again.
    qApp->setQuitOnLastWindowClosed(false);

    // Both answers are tried on the same download, which is why "取消" comes first.
    for (const bool quit : {false, true}) {
        const double before = progress::listener_progress;
        // close() returns false because the window refuses the event and asks. After "确认" it
        // closes by itself, which is awaited below.
        QVERIFY(!app->close());
        QWidget* question = guitest::activeDialog();
        QVERIFY(question);
        QVERIFY(!question->isWindow() && app->isAncestorOf(question));  // in the window
        QCOMPARE(question->findChild<QLabel*>("messageLabel")->text(),
                 QStringLiteral("正在下载,确定退出?"));
        // A second attempt while the question is open must neither close the window nor stack
        // another question on top.
        QVERIFY(!app->close());  // asked once
        QCOMPARE(ModalLayer::instance()->panels().count(question), 1);
        QTest::mouseClick(
            question->findChild<QPushButton*>(quit ? "confirmButton" : "cancelButton"),
            Qt::LeftButton);
        if (!quit) {
            QTRY_VERIFY(guitest::activeDialog() != question);
            QVERIFY(app->isVisible());
            QTRY_VERIFY(progress::listener_progress > before);  // it goes on
            QVERIFY(download::running());
            continue;
        }
        QTRY_VERIFY(!app->isVisible());
        QVERIFY(!download::running());
        // Hidden files are listed too, so a partial kept under a hidden name would be noticed.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(page()->materialObject().path, QString());
    }
    files->setPieceDelayMs(0);
    // The window is brought back for the opposite case: with no download running, close() must
    // succeed at once.
    app->show();
    QVERIFY(QTest::qWaitForWindowExposed(app));
    // Without a download, the window closes without a question.
    QVERIFY(app->close());
    qApp->setQuitOnLastWindowClosed(true);
}

VIDRAKE_TEST_GUI_MAIN(TestSaveAndOpen)
#include "tst_save_and_open.moc"
