#include <QtTest>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include "core/Database.h"
#include "core/Global.h"
#include "core/Objects.h"
#include "core/Preferences.h"
#include "core/ServiceSettings.h"
#include "core/pluginHost.h"
#include "core/progressValues.h"
#include "gui/Cell/GetVideoCell.h"
#include "gui/Expand/MaterialButtonEx.h"
#include "gui/MyApp.h"
#include "gui/Utils/ModalLayer.h"
#include "gui/Utils/Overlay.h"
#include "gui/Utils/saveBrowse.h"
#include "gui/View/ProgressView.h"
#include "gui/View/VideoRreslutView.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/SettingActivity.h"
#include "support/FileServer.h"
#include "support/GuiTest.h"
#include "support/LogCapture.h"
#include "support/ParseServiceDouble.h"

// Downloads from the extraction page, the save-folder dialog, the settings page and
// opening a file's folder through the real path-opener plug-in.
class TestSaveAndOpen : public QObject {
    Q_OBJECT
private:
    MyApp* app = nullptr;
    ParseServiceDouble* parser = nullptr;
    FileServer* files = nullptr;
    QTemporaryDir scratch;
    QString openedLog;  // where the stand-in file manager writes what it was asked to open

    GetVideoActivity* page() const { return qobject_cast<GetVideoActivity*>(app->home()->page(0)); }
    QDialog* saveDialog() const {
        return qobject_cast<QDialog*>(guitest::activeDialog()) &&
                       guitest::activeDialog()->objectName() == "saveDirDialog"
                   ? qobject_cast<QDialog*>(guitest::activeDialog())
                   : nullptr;
    }
    QStringList opened() const {
        QFile f(openedLog);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void extract(const QString& videoPath, const QString& coverPath) {
        parser->reply(200, ParseServiceDouble::okBody("海边的日落", files->url(coverPath).toStdString(),
                                                      files->url(videoPath).toStdString()));
        page()->input()->setPlainText("看看 https://v.douyin.com/RH7Gvmr/ 复制此链接");
        QTest::mouseClick(page()->extractButton(), Qt::LeftButton);
        QTRY_COMPARE(app->home()->statusText(), QStringLiteral("获取成功!!!"));
        QTRY_COMPARE(Overlay::instance()->kind(), Overlay::Kind::None);
    }
    void confirmSaveDialog(const QString& folder) {
        QTRY_VERIFY(saveDialog());
        auto* field = saveDialog()->findChild<QLineEdit*>("folderField");
        field->setText(folder);
        QTest::mouseClick(saveDialog()->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        // A stand-in for the desktop's file opener: it writes its argument to a file.
        openedLog = scratch.filePath("opened.txt");
        const QString opener = scratch.filePath("opener.sh");
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '%1'\n").arg(openedLog).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VIDRAKE_PATH_OPENER", QFile::encodeName(opener));

        global::resetForTests();
        parser = new ParseServiceDouble();
        files = new FileServer();
        ServiceSettings s;
        s.parseBaseUrl = parser->baseUrl();
        s.parseKey = "AB12CD34EF56GH78IJ90KL";
        s.parseToken = "1234567890ABCDEFGHI";
        ServiceSettings::current() = s;
        pluginHost::registerPlugins();
        QVERIFY(pluginHost::appHost()->load(QStringLiteral(VIDRAKE_PLUGIN_PATH),
                                            pluginHost::kPathOpenerExport));
        app = new MyApp();
        app->resize(1100, 760);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app));
        QTRY_VERIFY(global::db && global::sharedPreferences && global::defaultDocumentDir);
        global::sharedPreferences->remove(QString::fromUtf8(prefs::kDefaultDir));
        global::defaultDir.reset();
    }
    void cleanupTestCase() {
        delete app;
        delete files;
        delete parser;
    }

    void saveDialogChecksTheFolder();
    void saveDialogOffersToCreateAMissingFolder_data();
    void saveDialogOffersToCreateAMissingFolder();
    void downloadVideoThenOpenIt();
    void stopDownloadFromTheDialog();
    void coverFromTheDetailsView();
    void settingsPage();
};

void TestSaveAndOpen::saveDialogChecksTheFolder() {
    int calls = 0;
    QString chosen;
    auto keep = [&](const QString& f) { ++calls; chosen = f; };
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
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(browse->hasFocus());
    QVERIFY(browse->showsFocusRing());
    QCOMPARE(browse->grab().toImage().pixelColor(4, browse->height() / 2).name(),
             QStringLiteral("#2196f3"));

    // A picked folder replaces the text, a cancelled picker leaves it. Enter on the
    // focused "浏览" opens the picker; it does not confirm the dialog.
    QString startedAt;
    saveBrowse::setFolderPicker([&](QWidget*, const QString& start) {
        startedAt = start;
        return scratch.path();
    });
    QTest::keyClick(browse, Qt::Key_Return);
    QCOMPARE(startedAt, *global::defaultDocumentDir);
    QCOMPARE(field->text(), scratch.path());
    QVERIFY(dialog->isVisible());
    QCOMPARE(calls, 0);
    saveBrowse::setFolderPicker([](QWidget*, const QString&) { return QString(); });
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(field->text(), scratch.path());

    // A file is not a folder: the dialog stays and says so, in it and above it.
    const QString file = scratch.filePath("a-file.txt");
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

void TestSaveAndOpen::saveDialogOffersToCreateAMissingFolder_data() {
    QTest::addColumn<QString>("relative");  // under the scratch folder
    QTest::addColumn<bool>("create");       // the answer to the offer
    QTest::addColumn<bool>("made");
    QTest::newRow("create") << "新建/下载 目录" << true << true;
    QTest::newRow("decline") << "不要建" << false << false;
    // A folder cannot be made under a file, even by root.
    QTest::newRow("creation fails") << "a-blocker.txt/子目录" << true << false;
}

void TestSaveAndOpen::saveDialogOffersToCreateAMissingFolder() {
    QFETCH(QString, relative);
    QFETCH(bool, create);
    QFETCH(bool, made);
    QFile(scratch.filePath("a-blocker.txt")).open(QIODevice::WriteOnly);
    const QString folder = scratch.filePath(relative);
    QVERIFY(!QFileInfo::exists(folder));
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
    QCOMPARE(ModalLayer::instance()->panels(), (QList<QWidget*>{dialog.data(), offer}));
    QCOMPARE(offer->findChild<QLabel*>("messageLabel")->text(),
             QStringLiteral("文件夹不存在,是否创建?"));
    if (QLatin1String(QTest::currentDataTag()) == QLatin1String("create"))
        guitest::screenshot(app, "save_dir_create_offer");
    QTest::mouseClick(offer->findChild<QPushButton*>(create ? "confirmButton" : "cancelButton"),
                      Qt::LeftButton);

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
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!dialog);
    QCOMPARE(calls, 0);
}

void TestSaveAndOpen::downloadVideoThenOpenIt() {
    const QString folder = scratch.filePath("下载 目录");
    QVERIFY(QDir().mkpath(folder));
    files->setPieceDelayMs(5);
    extract("/file/900000", "/file/2000");
    GetVideoCell* video = page()->cell(1);
    QCOMPARE(video->actionButton()->text(), QStringLiteral("下载"));

    // No save folder yet: the folder dialog asks first.
    QTest::mouseClick(video->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(saveDialog());
    guitest::screenshot(saveDialog(), "save_dir_dialog");
    confirmSaveDialog(folder);
    QTRY_VERIFY(app->findChild<ProgressView*>());
    guitest::screenshot(app, "download_progress");
    QTRY_VERIFY_WITH_TIMEOUT(!app->findChild<ProgressView*>(), 20000);

    const QString path = page()->materialObject().path;
    QVERIFY2(path.startsWith(folder + "/海边的日落_"), qPrintable(path));
    QVERIFY(FileServer::holdsPattern(path, 900000));
    QCOMPARE(global::defaultDir, std::optional<QString>(folder));  // the new default
    QTRY_COMPARE(video->actionButton()->text(), QStringLiteral("打开"));
    // The folder of the new file was opened, as one argument.
    QTRY_COMPARE(opened(), QStringList{"1:" + folder + "/"});

    // "打开" opens the folder again without downloading.
    const int requests = files->requests();
    QTest::mouseClick(video->actionButton(), Qt::LeftButton);
    QTRY_COMPARE(opened().size(), 2);
    QCOMPARE(files->requests(), requests);
    QVERIFY(!saveDialog());
}

void TestSaveAndOpen::stopDownloadFromTheDialog() {
    files->setPieceDelayMs(40);
    extract("/file/8000000", "/file/2000");
    QVERIFY(global::defaultDir);
    QTest::mouseClick(page()->cell(1)->actionButton(), Qt::LeftButton);
    QTRY_VERIFY(app->findChild<ProgressView*>());
    QTRY_VERIFY(progress::listener_progress > 0);
    ProgressView* view = app->findChild<ProgressView*>();
    QAbstractButton* close = nullptr;
    for (QAbstractButton* b : view->findChildren<QAbstractButton*>()) close = b;
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!app->findChild<ProgressView*>());
    QTRY_COMPARE(Overlay::instance()->text(), QStringLiteral("已终止!"));
    QCOMPARE(page()->materialObject().path, QString());
    QCOMPARE(page()->cell(1)->actionButton()->text(), QStringLiteral("下载"));
    for (const QString& f : QDir(*global::defaultDir).entryList(QDir::Files))
        QVERIFY2(!f.contains("part") && f != "8000000", qPrintable(f));
    files->setPieceDelayMs(0);
}

void TestSaveAndOpen::coverFromTheDetailsView() {
    extract("/file/3000", "/file/4000?cover.png");
    const MaterialObject material = page()->materialObject();
    VideoRreslutView view(material, [] {});
    view.show();
    const int before = int(opened().size());
    QTest::mouseClick(view.cell(1)->actionButton(), Qt::LeftButton);  // the cover row
    QTRY_COMPARE(view.cell(1)->actionButton()->text(), QStringLiteral("打开"));
    QVERIFY(view.material().imagePath.endsWith(".png"));
    QVERIFY(FileServer::holdsPattern(view.material().imagePath, 4000));
    QTRY_COMPARE(int(opened().size()), before + 1);
    QCOMPARE(opened().last(), "1:" + *global::defaultDir + "/");
}

void TestSaveAndOpen::settingsPage() {
    global::defaultDir.reset();
    QTest::mouseClick(app->home()->settingsButton(), Qt::LeftButton);
    auto* settings = qobject_cast<SettingActivity*>(app->topPage());
    QVERIFY(settings);
    QCOMPARE(settings->rows().size(), 1);
    QCOMPARE(settings->rows().first().title, QStringLiteral("下载目录"));
    QCOMPARE(settings->rows().first().value, *global::defaultDocumentDir);  // none chosen yet
    QTest::qWait(MyHomePage::kPageTransitionMs + 100);
    guitest::screenshot(app, "settings_page");

    const QString folder = scratch.filePath("设置的目录");
    QVERIFY(QDir().mkpath(folder));
    QListWidget* list = settings->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QTRY_VERIFY(saveDialog());
    QCOMPARE(saveDialog()->findChild<QLineEdit*>("folderField")->text(), *global::defaultDocumentDir);
    confirmSaveDialog(folder);
    QTRY_VERIFY(!saveDialog());
    QCOMPARE(settings->rows().first().value, folder);
    QCOMPARE(global::defaultDir, std::optional<QString>(folder));
    QCOMPARE(global::sharedPreferences->value(QString::fromUtf8(prefs::kDefaultDir)).toString(), folder);

    QTest::mouseClick(settings->closeButton(), Qt::LeftButton);
    QCOMPARE(app->topPage(), app->home());
}

VIDRAKE_TEST_GUI_MAIN(TestSaveAndOpen)
#include "tst_save_and_open.moc"
