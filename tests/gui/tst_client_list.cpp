// The account's clients as the user sees them: the host name each client writes into
// its session record, the rows of the account dialog and of the four-client dialog
// ("平台 · 主机 · MM-dd HH:mm", "本机"), and the login that goes on by itself once a
// client has been logged out from the four-client dialog.

#include <QPointer>
#include <QtTest>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include <memory>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/flows/sessions.h"
#include "gui/dialogs/MoreLoginDialog.h"
#include "gui/dialogs/UserDialog.h"
#include "gui/kit/CheckListView.h"
#include "gui/kit/ClientRow.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/PasswordField.h"
#include "gui/kit/ui.h"
#include "gui/pages/LoginActivity.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/LeanCloudDouble.h"
#include "support/TestEnv.h"

namespace {

const QString kLoginPath = QStringLiteral("/1.1/login");
const QString kLoginObjects = QStringLiteral("/1.1/classes/LoginObject");
const QString kPassword = QStringLiteral("Cl1ent-list#pw");
const QString kHost = QStringLiteral("DESKTOP-7Q2");

void setPref(const char* key, const QVariant& value) {
    QSettings& store = testenv::storedPreferences();
    if (value.isNull())
        store.remove(QLatin1String(key));
    else
        store.setValue(QLatin1String(key), value);
}
QString pref(const char* key) {
    return testenv::storedPreferences().value(QLatin1String(key)).toString();
}

// A session record as another client writes it; `host` and `updatedAt` only when given.
QJsonObject peer(const QString& account, const QString& os, const QString& only,
                 const QString& createdAt, const QString& host = {},
                 const QString& updatedAt = {}) {
    QJsonObject record{{"username", account}, {"os", os}, {"only", only}, {"createdAt", createdAt}};
    if (!host.isNull()) record.insert("host", host);
    if (!updatedAt.isEmpty()) record.insert("updatedAt", updatedAt);
    return record;
}

// Four other clients of an account and their rows (the test runs in China's time zone,
// UTC+8, so 01:31 UTC shows as 09:31).
struct Peer {
    QJsonObject record;
    QString row;
};
QList<Peer> fourPeers(const QString& account) {
    return {
        {peer(account, "Windows,Windows电脑", "2001", "2026-12-14T01:31:05.120Z", kHost),
         QStringLiteral("Windows · DESKTOP-7Q2 · 12-14 09:31")},
        // A peer that writes no host: the platform alone, then the time.
        {peer(account, "Android,安卓手机", "2002", "2026-12-13T16:05:00.000Z"),
         QStringLiteral("Android · 12-14 00:05")},
        // A record touched since it was made: its updatedAt is the last login.
        {peer(account, "MacOS,苹果电脑", "2003", "2026-11-01T00:00:00.000Z", "Mac-mini",
              "2026-12-15T12:59:59.999Z"),
         QStringLiteral("MacOS · Mac-mini · 12-15 20:59")},
        // An empty host and an os label without a comma.
        {peer(account, "Web", "2004", "2026-01-02T03:04:00.000Z", QStringLiteral("")),
         QStringLiteral("Web · 01-02 11:04")},
    };
}

}  // namespace

class TestClientList : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    MyApp* app = nullptr;
    std::unique_ptr<LeanCloudDouble> cloud;

    QWidget* topPanel() const { return ModalLayer::instance()->topPanel(); }
    MoreLoginDialog* moreDialog() const { return qobject_cast<MoreLoginDialog*>(topPanel()); }
    QList<QJsonObject> ownRecords() const {
        return cloud->records("LoginObject", "only", global::only);
    }
    // Opens the login page and presses "登录账号" with `account`.
    LoginActivity* pressLogin(const QString& account) {
        if (!app->open(QStringLiteral("/loginActivity"))) return nullptr;
        QCoreApplication::processEvents();
        auto* page = qobject_cast<LoginActivity*>(app->topPage());
        if (!page) return nullptr;
        page->accountField()->setText(account);
        page->passwordField()->setText(kPassword);
        QTest::mouseClick(page->loginButton(), Qt::LeftButton);
        return page;
    }
    QStringList rowsOf(MoreLoginDialog* dialog) const {
        QStringList rows;
        QListWidget* list = dialog->listView()->list();
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        return rows;
    }
    // Every row of the account dialog: its line, and " [本机]" where it says so.
    static QStringList rowsOf(UserDialog* dialog) {
        QStringList rows;
        for (ClientRow* row : dialog->clientRows())
            rows << Sessions::clientText(row->client()) +
                        (row->marked() ? QStringLiteral(" [本机]") : QString());
        return rows;
    }
    QString account(const char* name) {
        const QString account = QString::fromLatin1(name) + QStringLiteral("@example.com");
        cloud->addUser(account, kPassword);
        return account;
    }

private slots:
    void initTestCase() {
        // The smallest window the application allows.
        QVERIFY(fixture.start(QSize(860, 600)));
        app = fixture.app();
        app->activateWindow();
        QTRY_VERIFY(!global::only.isEmpty());
    }
    void cleanupTestCase() {
        fixture.stop();
        cloud.reset();
    }
    void init() {
        QVERIFY(fixture.settle());
        cloud = std::make_unique<LeanCloudDouble>();
        cloud->install();
        global::environment().hostName = [] { return kHost; };
        setPref(prefs::kUsername, {});
        setPref(prefs::kUsernameLast, {});
    }

    void loginWritesTheHost();
    void rowsOfBothDialogs();
    void longHostElides();
    void clientListLoadsWhenTheDialogOpens();
    void loginGoesOnAfterALogout_data();
    void loginGoesOnAfterALogout();
    void deletionFailures_data();
    void deletionFailures();
};

// A login writes {username, os, only, host}; a second login of the same client keeps
// its record as it is.
void TestClientList::loginWritesTheHost() {
    const QString user = account("host");
    LoginActivity* page = pressLogin(user);
    QVERIFY(page);
    QTRY_COMPARE(app->topPage(), app->home());
    QVERIFY(guitest::waitMaskGone());
    const auto posts = cloud->received("POST", kLoginObjects);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.first().json().toObject(), QJsonObject({{"username", user},
                                                           {"os", global::os.value_or(QString())},
                                                           {"only", global::only},
                                                           {"host", kHost}}));
    QVERIFY(posts.first().body.indexOf("\"only\"") < posts.first().body.indexOf("\"host\""));
    QCOMPARE(ownRecords().size(), 1);
    QCOMPARE(ownRecords().first().value("host").toString(), kHost);

    // Logged out here without the record going (as after a failed logout), then in again.
    setPref(prefs::kUsername, {});
    global::environment().hostName = [] { return QStringLiteral("RENAMED-PC"); };
    QVERIFY(pressLogin(user));
    QTRY_COMPARE(app->topPage(), app->home());
    QCOMPARE(cloud->received("POST", kLoginObjects).size(), 1);
    QCOMPARE(ownRecords().size(), 1);
    QCOMPARE(ownRecords().first().value("host").toString(), kHost);
}

// The same client rows in the account dialog (with "本机" on this client's row only) and
// in the four-client dialog.
void TestClientList::rowsOfBothDialogs() {
    const QString user = account("rows");
    QStringList rows;
    for (const Peer& p : fourPeers(user)) {
        cloud->addRecord("LoginObject", p.record);
        rows << p.row;
    }
    cloud->addRecord("LoginObject", peer("else@example.com", "Linux", "9", "2026-12-14T00:00:00Z"));

    // Logged in: this client's record is the fifth.
    setPref(prefs::kUsername, user);
    cloud->addRecord("LoginObject",
                     peer(user, QStringLiteral("Linux,Linux电脑"), global::only,
                          "2026-12-15T23:59:00.000Z", QStringLiteral("vidrake-box")));
    UserDialog* dialog = UserDialog::show();
    QTRY_COMPARE(dialog->clientRows().size(), 5);
    QVERIFY(dialog->clientState()->isHidden());
    QCOMPARE(rowsOf(dialog),
             rows + QStringList{QStringLiteral("Linux · vidrake-box · 12-16 07:59 [本机]")});
    for (ClientRow* row : dialog->clientRows()) {
        QTRY_VERIFY(row->isVisible() && row->width() > 300);
        QCOMPARE(row->shownText(), Sessions::clientText(row->client()));  // all fit
    }
    guitest::screenshot(app, QStringLiteral("client_list_user_dialog"));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!topPanel());

    // Logged out, this client's record gone: the four others fill the account.
    setPref(prefs::kUsername, {});
    QVERIFY(cloud->removeRecord("LoginObject", ownRecords().first().value("objectId").toString()));
    LoginActivity* page = pressLogin(user);
    QVERIFY(page);
    QTRY_VERIFY(moreDialog());
    QVERIFY(guitest::waitMaskGone());
    QCOMPARE(rowsOf(moreDialog()), rows);
    guitest::screenshot(app, QStringLiteral("client_list_more_login"));
    QTest::keyClick(moreDialog(), Qt::Key_Escape);
    QTRY_VERIFY(!page->busy());
    QCOMPARE(pref(prefs::kUsername), QString());
    QCOMPARE(cloud->received("DELETE", kLoginObjects).size(), 0);
}

// A host name far longer than the row is cut in its middle: the platform and the time
// stay, and nothing scrolls sideways, in the smallest window.
void TestClientList::longHostElides() {
    const QString user = account("long");
    const QString longHost = QStringLiteral("build-agent-") + QString(120, QLatin1Char('x')) +
                             QStringLiteral("-end-of-name");
    setPref(prefs::kUsername, user);
    cloud->addRecord("LoginObject", peer(user, "Windows,Windows电脑", global::only,
                                         "2026-12-14T01:31:05.120Z", longHost));
    UserDialog* dialog = UserDialog::show();
    QTRY_COMPARE(dialog->clientRows().size(), 1);
    ClientRow* row = dialog->clientRows().first();
    QTRY_VERIFY(row->isVisible() && row->width() > 300);
    const QString shown = row->shownText();
    // Cut in its middle: both ends of the host stay.
    QVERIFY2(shown.startsWith(QStringLiteral("Windows · build-agent")), qPrintable(shown));
    QVERIFY2(shown.endsWith(QStringLiteral("end-of-name · 12-14 09:31")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("…")), qPrintable(shown));
    QVERIFY(row->marked());
    QVERIFY(row->width() <= dialog->clientArea()->viewport()->width());
    QVERIFY(!dialog->clientArea()->horizontalScrollBar()->isVisible());
    guitest::screenshot(app, QStringLiteral("client_list_long_host"));

    // The fitting itself, at widths from roomy to none: never wider than asked while the
    // platform and time fit, and the host is what gives way.
    QFont font = row->font();
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    const BasicClass& client = row->client();
    const QString whole = Sessions::clientText(client);
    QCOMPARE(ClientRow::fitted(client, metrics, metrics.horizontalAdvance(whole)), whole);
    // The narrowest room that still shows both whole: platform, "…" and time.
    const int least = metrics.horizontalAdvance(QStringLiteral("Windows · … · 12-14 09:31"));
    for (int width : {400, 300, least}) {
        const QString fitted = ClientRow::fitted(client, metrics, width);
        QVERIFY2(metrics.horizontalAdvance(fitted) <= width, qPrintable(fitted));
        QVERIFY2(fitted.startsWith(QStringLiteral("Windows · ")), qPrintable(fitted));
        QVERIFY2(fitted.endsWith(QStringLiteral(" · 12-14 09:31")), qPrintable(fitted));
    }
    const QString tight = ClientRow::fitted(client, metrics, 60);
    QVERIFY2(metrics.horizontalAdvance(tight) <= 60 && tight.endsWith(QStringLiteral("…")),
             qPrintable(tight));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
}

// The account dialog lists the clients when it opens: "加载中..." meanwhile, the reason
// when the listing fails.
void TestClientList::clientListLoadsWhenTheDialogOpens() {
    const QString user = account("loading");
    setPref(prefs::kUsername, user);
    cloud->addRecord("LoginObject", peer(user, "Android,安卓手机", "3001", "2026-12-14T01:31:00Z"));
    cloud->hangPath("GET", kLoginObjects);
    UserDialog* dialog = UserDialog::show();
    QTRY_COMPARE(cloud->received("GET", kLoginObjects).size(), 1);
    QCOMPARE(cloud->received("GET", kLoginObjects).first().query.value("where"),
             QStringLiteral("{\"username\":\"loading@example.com\"}"));
    QCOMPARE(dialog->clientState()->text(), QStringLiteral("加载中..."));
    QVERIFY(dialog->clientState()->isVisible());
    QVERIFY(dialog->clientRows().isEmpty());
    cloud->releaseHung();
    QTRY_COMPARE(dialog->clientRows().size(), 1);
    QVERIFY(dialog->clientState()->isHidden());
    QVERIFY(dialog->clientArea()->isVisible());
    QCOMPARE(rowsOf(dialog), QStringList{QStringLiteral("Android · 12-14 09:31")});
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!topPanel());

    cloud->failPath("GET", kLoginObjects, 500, "oops");
    dialog = UserDialog::show();
    QTRY_COMPARE(
        dialog->clientState()->text(),
        QStringLiteral("无法加载客户端列表:网络请求错误:服务器返回错误码 500(服务器内部错误)"));
    QVERIFY(dialog->clientRows().isEmpty());
    QVERIFY(dialog->clientArea()->isHidden());
    // The logout works all the same.
    QTest::mouseClick(dialog->actionRow(0), Qt::LeftButton);
    QTRY_VERIFY(!topPanel());
    QCOMPARE(pref(prefs::kUsername), QString());
}

void TestClientList::loginGoesOnAfterALogout_data() {
    QTest::addColumn<int>("racers");  // clients that take the freed place first
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("room after one logout") << 0 << true;
    QTest::newRow("another client raced in once") << 1 << true;
    QTest::newRow("others keep racing in") << int(Sessions::kLogoutRounds) << false;
}

// Choosing a client in the four-client dialog deletes its record and the login goes
// on: no second press. When another client has taken the place meanwhile the dialog
// comes again, at most Sessions::kLogoutRounds times.
void TestClientList::loginGoesOnAfterALogout() {
    QFETCH(int, racers);
    QFETCH(bool, loggedIn);
    const QString user = account("pending");
    for (const Peer& p : fourPeers(user)) cloud->addRecord("LoginObject", p.record);
    // The login page closes (and goes) once the login is through.
    const QPointer<LoginActivity> page = pressLogin(user);
    QVERIFY(page);

    QStringList chosen;
    for (int round = 0; round < Sessions::kLogoutRounds; ++round) {
        QTRY_VERIFY(moreDialog() || app->topPage() == app->home() || !page || !page->busy());
        MoreLoginDialog* dialog = moreDialog();
        if (!dialog) break;
        QVERIFY(guitest::waitMaskGone());
        QCOMPARE(dialog->listView()->list()->count(), 4);
        if (round < racers)  // someone logs in while this user chooses
            cloud->addRecord("LoginObject",
                             peer(user, "Android,安卓手机", QStringLiteral("r%1").arg(round),
                                  "2026-12-15T00:00:00Z"));
        // The first row is ticked at the start.
        const QString id = cloud->records("LoginObject", "username", user)
                               .at(dialog->listView()->chosenIndex())
                               .value("objectId")
                               .toString();
        chosen << id;
        QTest::mouseClick(dialog->findChild<MaterialButtonEx*>("chooseButton"), Qt::LeftButton);
        QVERIFY(!moreDialog());
        QTRY_COMPARE(int(cloud->received("DELETE", kLoginObjects).size()), round + 1);
    }
    QCOMPARE(chosen.size(), std::min(racers, int(Sessions::kLogoutRounds) - 1) + 1);
    QTRY_VERIFY(!page || !page->busy() || app->topPage() == app->home());
    QVERIFY(guitest::waitMaskGone());
    for (const QString& id : chosen)
        QVERIFY(cloud->records("LoginObject", "objectId", id).isEmpty());
    QCOMPARE(cloud->received("POST", kLoginPath).size(), 1);  // one press
    if (loggedIn) {
        QTRY_COMPARE(app->topPage(), app->home());
        QCOMPARE(pref(prefs::kUsername), user);
        QCOMPARE(pref(prefs::kUsernameLast), user);
        QCOMPARE(ownRecords().size(), 1);
        QCOMPARE(ownRecords().first().value("host").toString(), kHost);
        QCOMPARE(cloud->records("LoginObject", "username", user).size(), 4);
    } else {
        QTRY_COMPARE(Overlay::instance()->text(), QStringLiteral("已经退出1个客户端,请重试登录"));
        QVERIFY(!moreDialog());
        QVERIFY(page);
        QCOMPARE(app->topPage(), page.data());
        QCOMPARE(pref(prefs::kUsername), QString());
        QCOMPARE(ownRecords().size(), 0);
        QCOMPARE(cloud->received("POST", kLoginObjects).size(), 0);
    }
}

void TestClientList::deletionFailures_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("notice");  // empty: the login goes on
    QTest::newRow("refused")
        << 0 << QStringLiteral("未能退出该客户端:错误:Forbidden to delete by class permissions.");
    QTest::newRow("server error")
        << 1
        << QStringLiteral("未能退出该客户端:网络请求错误:服务器返回错误码 500(服务器内部错误)");
    QTest::newRow("gone already (404, code 101)") << 2 << QString();
    QTest::newRow("wait ended with Esc") << 3 << QStringLiteral("已取消");
}

// A deletion that fails stops the login with its reason; one that finds the record
// gone already is no failure.
void TestClientList::deletionFailures() {
    QFETCH(int, fault);
    QFETCH(QString, notice);
    const QString user = account("fails");
    QStringList ids;
    for (const Peer& p : fourPeers(user)) ids << cloud->addRecord("LoginObject", p.record);
    LoginActivity* page = pressLogin(user);
    QVERIFY(page);
    QTRY_VERIFY(moreDialog());
    QVERIFY(guitest::waitMaskGone());
    switch (fault) {
        case 0:
            cloud->refuseDelete(ids[0], 403,
                                QStringLiteral("Forbidden to delete by class permissions."));
            break;
        case 1:
            cloud->failPath("DELETE", kLoginObjects + "/" + ids[0], 500, "oops");
            break;
        case 2:  // another client logged it out meanwhile
            cloud->setMissingDeleteIs404(true);
            QVERIFY(cloud->removeRecord("LoginObject", ids[0]));
            break;
        default:
            cloud->hangPath("DELETE", kLoginObjects + "/" + ids[0]);
            break;
    }
    QTest::mouseClick(moreDialog()->findChild<MaterialButtonEx*>("chooseButton"), Qt::LeftButton);
    QTRY_COMPARE(cloud->received("DELETE", kLoginObjects).size(), 1);
    if (fault == 3) {
        QCOMPARE(Overlay::instance()->kind(), Overlay::Kind::Mask);
        QCOMPARE(Overlay::instance()->text(), QStringLiteral("退出中..."));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(app), Qt::Key_Escape);
    }
    if (notice.isEmpty()) {
        QTRY_COMPARE(app->topPage(), app->home());
        QCOMPARE(pref(prefs::kUsername), user);
        QCOMPARE(ownRecords().size(), 1);
        return;
    }
    QTRY_COMPARE(Overlay::instance()->text(), notice);
    QTRY_VERIFY(!page->busy());
    QVERIFY(!moreDialog());
    QCOMPARE(app->topPage(), page);
    QCOMPARE(pref(prefs::kUsername), QString());
    QCOMPARE(ownRecords().size(), 0);
    QCOMPARE(cloud->received("POST", kLoginObjects).size(), 0);
    // A failed deletion is looked up once more (it may have gone all the same); an
    // ended wait asks nothing more.
    QCOMPARE(cloud->received("GET", kLoginObjects).size(), fault == 3 ? 1 : 2);
    if (fault != 3) QCOMPARE(cloud->records("LoginObject", "objectId", ids[0]).size(), 1);
    cloud->releaseHung();
}

int main(int argc, char** argv) {
    testenv::prepare();
    // The rows show local times: the test's are China's (UTC+8, no daylight saving).
    qputenv("TZ", "Asia/Shanghai");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::applyLook(app);
    TestClientList tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_client_list.moc"
