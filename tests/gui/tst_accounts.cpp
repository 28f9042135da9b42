#include <QtTest>

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QToolButton>

#include <memory>

#include "core/app/Global.h"
#include "core/app/Preferences.h"
#include "core/app/ServiceSettings.h"
#include "core/cloud/leancloud.h"
#include "gui/dialogs/FeedBackDialog.h"
#include "gui/dialogs/MoreLoginDialog.h"
#include "gui/dialogs/UserDialog.h"
#include "gui/kit/CheckListView.h"
#include "gui/kit/ElidedLabel.h"
#include "gui/kit/MaterialButtonEx.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/PasswordField.h"
#include "gui/pages/AboutActivity.h"
#include "gui/pages/GetVideoActivity.h"
#include "gui/pages/LoginActivity.h"
#include "gui/pages/LoginUtil.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/RegisterActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"
#include "support/LeanCloudDouble.h"
#include "support/LogCapture.h"
#include "support/Net.h"
#include "support/ParseServiceDouble.h"

namespace {

// Twelve hours in milliseconds (12 × 3,600 × 1,000), the unit of clockMs and of the stored time of
// the last check.
constexpr qint64 kHalfDay = 43'200'000;
// These paths serve both to make the double fail, hang or trickle and to count what it received,
// so they must match the requests the application sends.
const QString kLoginPath = QStringLiteral("/1.1/login");
const QString kUsersPath = QStringLiteral("/1.1/users");
const QString kResetPath = QStringLiteral("/1.1/requestPasswordReset");
const QString kLoginObjects = QStringLiteral("/1.1/classes/LoginObject");
const QString kFeedBack = QStringLiteral("/1.1/classes/FeedBackObject");

// Passwords that reach the service in these tests; none may show up anywhere else.
const QString kPassword = QStringLiteral("Kq7#pWd-login");
// Differs from kPassword so that a test can register with one and be refused with the other; both
// are searched for in secretsStayOut.
const QString kNewPassword = QStringLiteral("Zr4!regPw-new");

// The store is the one the application itself uses, so a value written here is what a page reads
// when it opens, and a value read here is what the page left behind.
QSettings& prefsStore() {
    return testenv::storedPreferences();
}
// An absent key and an empty value both read as an empty string, so comparing with QString() means
// "no account" either way. Where absence matters, as in checkCanLoginTiming, the QVariant is
// compared instead.
QString pref(const char* key) {
    return prefsStore().value(QLatin1String(key)).toString();
}
// A null variant removes the key. That is why tests pass {} to clear a setting, and why a data row
// can say "absent" with QVariant().
void setPref(const char* key, const QVariant& value) {
    if (value.isNull())
        prefsStore().remove(QLatin1String(key));
    else
        prefsStore().setValue(QLatin1String(key), value);
}

// Replaces the text of a field as typed: keys for plain ASCII, an input-method commit
// for anything else (Qt Test cannot type Chinese or emoji).
void enter(QLineEdit* field, const QString& text) {
    // Focus comes first because the keys and the input-method commit are meant for a field that is
    // being edited; clearing afterwards makes the text replace the old one rather than extend it.
    field->setFocus(Qt::OtherFocusReason);
    field->clear();
    bool ascii = true;
    // Printable ASCII is 0x20 to 0x7E. One character outside it sends the whole text down the
    // other path, so "😀a" arrives as a single commit. Empty text counts as ASCII, types nothing
    // and leaves the field cleared.
    for (QChar c : text) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    if (ascii) {
        QTest::keyClicks(field, text);
    } else {
        // A commit string enters the text in one step, as an input method does when the user
        // accepts a candidate.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(field, &commit);
    }
}

// The shape of one session record: the account, the label of its platform, and the identifier of
// the client. ownRecords() finds this client's records by the last of these.
QJsonObject loginRecord(const QString& account, const QString& os, const QString& only) {
    return QJsonObject{{"username", account}, {"os", os}, {"only", only}};
}

// Two clicks in quick succession, as a user's double click arrives (Qt Test's own
// mouseDClick sends no click at all).
void doubleClick(QWidget* widget, Qt::MouseButton button) {
    // Both clicks are delivered before the test goes on, so the second one meets whatever state
    // the first left. Tests use this to show that a request is not sent twice.
    QTest::mouseClick(widget, button);
    QTest::mouseClick(widget, button);
}

// The positions of `keys` in a JSON text, which must rise for the keys to be in order.
bool inOrder(const QByteArray& body, const QList<QByteArray>& keys) {
    // Starting at -1 makes a missing key fail as well, since indexOf() then returns -1, which is
    // not above the last position. In {"username":"a","os":"b"} the keys are found at 1 and 16, so
    // username, os passes and os, username does not.
    qsizetype last = -1;
    for (const QByteArray& key : keys) {
        // The quotes belong to the search, so that a short key such as os is not found inside a
        // longer word.
        const qsizetype at = body.indexOf("\"" + key + "\"");
        if (at <= last) return false;
        last = at;
    }
    return true;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The members below are shared by all of them:
// what init does not reset is carried from one test to the next.
class TestAccounts : public QObject {
    Q_OBJECT
private:
    guitest::AppFixture fixture;
    // Borrowed from the fixture, which starts and stops the application; valid from initTestCase
    // until fixture.stop().
    MyApp* app = nullptr;
    // Replaced before each test and data row, so its users, records and request counts start empty
    // and a test may compare with absolute numbers.
    std::unique_ptr<LeanCloudDouble> cloud;
    // One double for the whole run; a test sets the reply it needs just before it extracts.
    std::unique_ptr<ParseServiceDouble> parse;
    // Captures from before the application starts until the end and is not reset between tests. A
    // test that waits for a line therefore compares with the count it took beforehand.
    std::unique_ptr<LogCapture> log;
    // Filled by newCloud() from each double it replaces; secretsStayOut adds those of the double
    // still in use.
    QStringList tokens;  // every session token the doubles handed out
    // The application's clock during the tests, in milliseconds. It stands still unless a test
    // moves it, which makes the 12-hour limit testable to the millisecond.
    qint64 clockMs = 1'700'000'000'000;

    Overlay* overlay() const { return Overlay::instance(); }
    // Null when no dialog is open, which the tests use to see that one has closed.
    QWidget* topPanel() const { return ModalLayer::instance()->topPanel(); }
    template <class Page>
    Page* top() const {
        // Null when the page on top is of another class, so the result also tells which page is
        // shown.
        return qobject_cast<Page*>(app->topPage());
    }
    // Returns null if the route does not open or another page ends up on top. The preferences the
    // page reads must be set before this call.
    LoginActivity* openLogin() {
        if (!app->open(QStringLiteral("/loginActivity"))) return nullptr;
        // Lets work queued by the opening run before the test looks at the page.
        QCoreApplication::processEvents();
        return top<LoginActivity>();
    }
    // The first page of the home window. It is null until that page exists, hence the wait in
    // initTestCase.
    GetVideoActivity* extraction() const {
        return qobject_cast<GetVideoActivity*>(app->home()->page(0));
    }
    void newCloud() {
        // The tokens have to be taken while the old double still exists, because the assignment
        // below destroys it. On the first call there is none yet.
        if (cloud) tokens << cloud->sessionTokens();
        cloud = std::make_unique<LeanCloudDouble>();
        cloud->install();
    }
    // A path also covers the single records below it: the deletion of kLoginObjects + "/" + id is
    // counted under kLoginObjects.
    int countReceived(const QString& method, const QString& path) const {
        return int(cloud->received(method, path).size());
    }
    // Listings of an account's session records (loadLoginObject).
    int countListings() const {
        int n = 0;
        // Several kinds of query read this path; those whose condition does not mention the
        // username field are left out. The boolean adds 1 or 0.
        for (const auto& r : cloud->received("GET", kLoginObjects))
            n += r.query.value("where").contains(QStringLiteral("\"username\""));
        return n;
    }
    // Completes one round trip to the double, so that anything sent before it has had
    // time to arrive too.
    void roundTrip() {
        // A count of zero right after a click would prove little, as the request might still be on
        // its way. The sentinel query is sent after it, so once its reply is here the count can be
        // trusted. Its result does not matter: a failure completes the round trip too.
        bool done = false;
        leancloud::loadTaskGroupObject([&done](const QJsonArray&, const QString&) { done = true; },
                                       QStringLiteral("sentinel"));
        QTRY_VERIFY(done);
    }
    // Leaves the focus in the password field, from where a test can press Return or Esc.
    void typeLogin(LoginActivity* page, const QString& account, const QString& password) {
        enter(page->accountField(), account);
        enter(page->passwordField(), password);
    }
    // Records of `count` (up to 4) other clients of `account`.
    QStringList addOthers(const QString& account, int count = 4) {
        // The ids come back in the order of the labels, so ids[2] is the Android client. The
        // clients are named 1000 + i, which makes "1001" the MacOS one; admission relies on that.
        QStringList ids;
        const QStringList labels = {"Windows,Windows电脑", "MacOS,苹果电脑", "Android,安卓手机",
                                    "Web,网页"};
        // The list has four labels, which is why the count may not exceed 4.
        for (int i = 0; i < count; ++i)
            ids << cloud->addRecord("LoginObject",
                                    loginRecord(account, labels[i], QString::number(1000 + i)));
        return ids;
    }
    // Looks through all accounts, so a record of this client left under another account would be
    // counted as well.
    QList<QJsonObject> ownRecords() const {
        return cloud->records("LoginObject", "only", global::only);
    }

private slots:
    void initTestCase() {
        // The order matters: the log has to listen and both doubles have to be in place before the
        // application starts, or its first lines and requests would be missed.
        log = std::make_unique<LogCapture>();
        parse = std::make_unique<ParseServiceDouble>();
        testnet::useServices(*parse);
        newCloud();
        QVERIFY(fixture.start(QSize(1100, 760)));
        app = fixture.app();
        app->activateWindow();
        // The client's identifier is filled in some time after the start. Session records and
        // queries are matched by it, so no test may begin while it is empty.
        QTRY_VERIFY(!global::only.isEmpty());
        QTRY_VERIFY(extraction());
        // The function reads the member at each call, so a test moves the application's time just
        // by changing clockMs. It holds a pointer to this object and is taken out again in
        // cleanupTestCase.
        global::environment().now = [this] { return clockMs; };
    }
    void cleanupTestCase() {
        // Gives the real clock back first, as the replacement refers to this object.
        global::environment().now = global::Environment::native().now;
        // The application goes before the doubles, so that nothing still running in it talks to a
        // service that no longer exists.
        fixture.stop();
        cloud.reset();
        parse.reset();
        log.reset();
    }
    void init() {
        // Brings the window to rest after the previous test before its double is replaced;
        // otherwise late work of that test could count against this one.
        QVERIFY(fixture.settle());
        newCloud();
        // Empty braces make a null variant, which removes the key: no account logged in, none
        // remembered, and no check recorded.
        setPref(prefs::kUsername, {});
        setPref(prefs::kUsernameLast, {});
        setPref(prefs::kLoopCanLogin, {});
        // The extraction page is not rebuilt between tests, so it has to read the cleared account
        // again before its button shows the login prompt.
        extraction()->upDatas();
    }

    void openReportsClose();
    void loginPage();
    void loginChecks_data();
    void loginChecks();
    void loginRefused();
    void errorLineElides();
    void registerChecks_data();
    void registerChecks();
    void registerCompletes();
    void registerRefusedAndReopened();
    void cloudWaitEnds_data();
    void cloudWaitEnds();
    void hiddenPasswordHasNoCopyOrCut();
    void sharedHiddenFlag();
    void passwordReset();
    void admission_data();
    void admission();
    void logOutOneClientThenLogIn();
    void admissionListingFails();
    void doubleClicksSendOnce();
    void checkCanLoginTiming_data();
    void checkCanLoginTiming();
    void forcedLogoutAtExtraction();
    void extractionPageOpensLogin();
    void getIsLogin();
    void logoutKeepsUsernameLast();
    void logoutListingFails();
    void feedback_data();
    void feedback();
    void feedbackFailureKeepsText();
    void secretsStayOut();
};

// The root tells its caller when a pushed page has closed, whichever way.
void TestAccounts::openReportsClose() {
    // The callbacks add different amounts so that the sum tells which page closed: 1 for the login
    // page, 10 for the register page.
    int closed = 0;
    // A route that does not exist is refused, and its callback must not run either; the exact 1
    // further down would show it.
    QVERIFY(!app->open(QStringLiteral("/nowhere"), 0, [&closed] { ++closed; }));
    QVERIFY(app->routes().contains(QStringLiteral("/loginActivity")));
    QVERIFY(app->routes().contains(QStringLiteral("/registerActivity")));
    QVERIFY(app->open(QStringLiteral("/loginActivity"), 0, [&closed] { ++closed; }));
    // Kept because the page has to be closed later, when it is no longer the top one.
    QWidget* login = app->topPage();
    QVERIFY(app->open(QStringLiteral("/registerActivity"), 0, [&closed] { closed += 10; }));
    // Closing the lower page leaves the upper one shown.
    app->closePage(login);
    // Had the register page gone too, this would be 11.
    QCOMPARE(closed, 1);
    QVERIFY(top<RegisterActivity>());
    // Closes the top page, and the second callback brings the sum to 1 + 10 = 11.
    app->pop();
    QCOMPARE(closed, 11);
    QCOMPARE(app->topPage(), app->home());
    app->pop();  // only the home window: nothing
    QCOMPARE(closed, 11);
}

void TestAccounts::loginPage() {
    // Set before the page opens, since the account field is filled from it at that moment.
    setPref(prefs::kUsernameLast, QStringLiteral("last@example.com"));
    LoginActivity* page = openLogin();
    QVERIFY(page);
    QCOMPARE(page->accountField()->text(), QStringLiteral("last@example.com"));
    // The focus may arrive after the page has opened, so it is waited for rather than read once.
    QTRY_VERIFY(page->accountField()->hasFocus());
    QCOMPARE(page->accountField()->placeholderText(), QStringLiteral("请输入账号"));
    QCOMPARE(page->passwordField()->placeholderText(), QStringLiteral("请输入密码"));
    QVERIFY(page->passwordHidden());
    QCOMPARE(page->errorText(), QString());
    QVERIFY(page->errorLine()->isHidden());
    QCOMPARE(page->loginButton()->text(), QStringLiteral("登录账号"));
    QVERIFY(!page->loginButton()->greyed());
    QCOMPARE(page->registerButton()->text(), QStringLiteral("注册账号"));
    QCOMPARE(page->forgetButton()->text(), QStringLiteral("忘记密码"));
    QWidget* card = page->findChild<QWidget*>(QStringLiteral("accountCard"));
    QVERIFY(card);
    QCOMPARE(card->size(), QSize(300, 450));
    // Centred under the app bar, and everything on it lies inside it.
    QWidget* bar = page->findChild<QWidget*>(QStringLiteral("appBar"));
    // The part of the page left below the app bar, in the page's own coordinates, so that it can
    // be compared with the card's geometry.
    const QRect area(0, bar->height(), page->width(), page->height() - bar->height());
    // One pixel of tolerance, because QRect::center() works in whole pixels and rounds when a size
    // is even.
    QVERIFY(qAbs(card->geometry().center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(card->geometry().center().y() - area.center().y()) <= 1);
    // Children at any depth are found, so each position is converted to the card's coordinates
    // before it is compared. Hidden ones, such as the empty error line, are left out because they
    // take up no room on screen.
    for (QWidget* w : card->findChildren<QWidget*>())
        if (w->isVisible())
            QVERIFY2(card->rect().contains(QRect(w->mapTo(card, QPoint(0, 0)), w->size())),
                     qPrintable(w->objectName()));
    const auto* title = page->findChild<QLabel*>(QStringLiteral("appBarTitle"));
    QCOMPARE(title->text(), QStringLiteral("登录账号"));
    guitest::screenshot(app, QStringLiteral("accounts_login_empty"));

    // Both close controls close the page, and so does Esc.
    QTest::mouseClick(page->cardCloseButton(), Qt::LeftButton);
    // The page is opened anew for each way of closing it; a page that has closed is not used
    // again.
    QCOMPARE(app->topPage(), app->home());
    page = openLogin();
    QTest::mouseClick(page->closeButton(), Qt::LeftButton);
    QCOMPARE(app->topPage(), app->home());
    page = openLogin();
    // The key goes to the account field, so this also shows that a focused input does not keep Esc
    // for itself.
    QTest::keyClick(page->accountField(), Qt::Key_Escape);
    QCOMPARE(app->topPage(), app->home());
    // Without a last account the field starts empty.
    setPref(prefs::kUsernameLast, {});
    QCOMPARE(openLogin()->accountField()->text(), QString());
}

void TestAccounts::loginChecks_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    // The rows sit on both sides of the limit: a length of 3 is refused and a length of 4 is sent,
    // for the account as for the password.
    QTest::addColumn<QString>("error");  // "" when the login is sent
    const QString shortAccount = QStringLiteral("×账号字符长度必须大于4个");
    const QString shortPassword = QStringLiteral("×密码字符长度必须大于4个");
    QTest::newRow("empty") << ""
                           << "" << shortAccount;
    QTest::newRow("account of 3") << "abc"
                                  << "abcd" << shortAccount;
    // Both entries are too short here, and the account's message is the one expected, which fixes
    // the order of the two checks.
    QTest::newRow("account checked first") << "abc"
                                           << "" << shortAccount;
    QTest::newRow("password of 3") << "abcd"
                                   << "abc" << shortPassword;
    QTest::newRow("4 and 4 pass") << "abcd"
                                  << "abcd"
                                  << "";
    // Spaces are typed like other characters; three of them are still one short of the limit.
    QTest::newRow("3 spaces") << "   "
                              << "abcd" << shortAccount;
    QTest::newRow("4 Chinese characters") << "用户名字"
                                          << "abcd"
                                          << "";
    // Lengths count UTF-16 code units: one emoji is two.
    QTest::newRow("2 emoji = 4 units") << "😀😀"
                                       << "abcd"
                                       << "";
    // Two units for the emoji and one for the letter make 3, one short, although the row above
    // passes with two visible characters.
    QTest::newRow("emoji + 1 = 3 units") << "😀a"
                                         << "abcd" << shortAccount;
}

void TestAccounts::loginChecks() {
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, error);
    LoginActivity* page = openLogin();
    typeLogin(page, account, password);
    // Makes sure that the text, emoji included, really reached the field, so that the length rule
    // is tested and not the typing.
    QCOMPARE(page->accountField()->text(), account);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    if (!error.isEmpty()) {
        QCOMPARE(page->errorText(), error);
        QVERIFY(page->errorLine()->isVisible());
        // No mask means that the press was turned down on the page itself, without a request being
        // started.
        QVERIFY(overlay()->kind() != Overlay::Kind::Mask);
        // Only after this does a count of zero show that nothing was sent.
        roundTrip();
        QCOMPARE(countReceived("POST", kLoginPath), 0);
        return;
    }
    // Sent: the unknown account is refused by the service.
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    QCOMPARE(overlay()->text(), QStringLiteral("登录中..."));
    // No user was added to the fresh double, so the refusal is the expected end of these rows and
    // shows that the request was answered.
    QTRY_VERIFY(!page->errorText().isEmpty());
    QCOMPARE(countReceived("POST", kLoginPath), 1);
    const QJsonObject body = cloud->received("POST", kLoginPath).first().json().toObject();
    QCOMPARE(body.value("username").toString(), account);
    QCOMPARE(body.value("password").toString(), password);
}

// A refused login shows "错误:" and the reading in the error line and as a toast;
// nothing is stored and the page stays.
void TestAccounts::loginRefused() {
    const QString account = QStringLiteral("user@example.com");
    // The account exists, so the wrong password alone is the cause of the refusal.
    cloud->addUser(account, kPassword);
    LoginActivity* page = openLogin();
    typeLogin(page, account, QStringLiteral("wrong-password"));
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTRY_VERIFY(!page->errorText().isEmpty());
    QVERIFY(page->errorText().startsWith(QStringLiteral("错误:")));
    QVERIFY(page->errorLine()->isVisible());
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), page->errorText());
    // The page must be ready for another attempt, or the second press below would be ignored.
    QVERIFY(!page->busy());
    QCOMPARE(app->topPage(), page);
    QCOMPARE(pref(prefs::kUsername), QString());
    QCOMPARE(pref(prefs::kUsernameLast), QString());
    // Session records are looked at only once the password has been accepted, so a refused login
    // asks for none.
    QCOMPARE(countReceived("GET", kLoginObjects), 0);
    guitest::screenshot(app, QStringLiteral("accounts_login_error"));
    // The next press empties the line first.
    enter(page->passwordField(), QStringLiteral("abc"));
    // This press fails on the page's own length check, so the text that follows can only be its
    // message and not the service's old one.
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QCOMPARE(page->errorText(), QStringLiteral("×密码字符长度必须大于4个"));
}

// A long message fills at most three lines of the error line, cut with "…", inside
// the card.
void TestAccounts::errorLineElides() {
    // Eight sentences in a row are far longer than three lines of the card can hold.
    const QByteArray text = QByteArray("服务暂时无法处理这个注册请求,请稍后再试。").repeated(8);
    // The JSON is put together by hand, which works because the message has no quotes or
    // backslashes to escape.
    cloud->failPath("POST", kUsersPath, 400, R"({"code":999,"error":")" + text + R"("})");
    QVERIFY(app->open(QStringLiteral("/registerActivity")));
    auto* page = top<RegisterActivity>();
    enter(page->accountField(), QStringLiteral("long.message@example.com"));
    enter(page->passwordField(), kNewPassword);
    enter(page->confirmField(), kNewPassword);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QTRY_VERIFY(!page->running());
    // errorText() keeps the full message; the cut is made for display only and is read from
    // shownText() below.
    QCOMPARE(page->errorText(), QStringLiteral("错误:") + QString::fromUtf8(text));
    const QString shown = page->errorLine()->shownText();
    // Three lines are separated by two line breaks.
    QCOMPARE(shown.count(u'\n'), 2);
    QVERIFY(shown.endsWith(QStringLiteral("…")));
    // The label must have grown to hold three lines, or the last ones would be clipped although
    // the text was cut correctly.
    QVERIFY(page->errorLine()->height() >= 3 * page->errorLine()->fontMetrics().lineSpacing());
    QWidget* card = page->findChild<QWidget*>(QStringLiteral("accountCard"));
    for (QWidget* w : card->findChildren<QWidget*>())
        if (w->isVisible())
            QVERIFY2(card->rect().contains(QRect(w->mapTo(card, QPoint(0, 0)), w->size())),
                     qPrintable(w->objectName()));
    guitest::screenshot(app, QStringLiteral("accounts_register_error"));
}

void TestAccounts::registerChecks_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("error");  // "" when the registration is sent
    // The rows break one rule at a time where they can. Where several are broken, the expected
    // message fixes the order of the checks: space, address pattern, password length,
    // confirmation.
    const QString space = QStringLiteral("×不合法的邮箱账号,不能含有空格!");
    const QString pattern = QStringLiteral("×不合法的邮箱账号,请检查邮箱账号");
    const QString shortPassword = QStringLiteral("×密码字符长度必须大于4个");
    const QString differ = QStringLiteral("×密码和确认密码必须一样");
    // This address fails the pattern as well; the message about the space must win.
    QTest::newRow("space before the pattern") << "a b"
                                              << "abcd"
                                              << "abcd" << space;
    QTest::newRow("trailing space") << "ab@example.com "
                                    << "abcd"
                                    << "abcd" << space;
    QTest::newRow("local part of 1") << "a@example.com"
                                     << "abcd"
                                     << "abcd" << pattern;
    QTest::newRow("last part of 1") << "ab@example.c"
                                    << "abcd"
                                    << "abcd" << pattern;
    QTest::newRow("two separators") << "a--b@example.com"
                                    << "abcd"
                                    << "abcd" << pattern;
    QTest::newRow("leading separator") << ".ab@example.com"
                                       << "abcd"
                                       << "abcd" << pattern;
    // Hyphens are limited to one within a label of the domain: "ex-a-m" is refused here, while
    // "ex-am" passes further down.
    QTest::newRow("label with two hyphens") << "ab@ex-a-m.com"
                                            << "abcd"
                                            << "abcd" << pattern;
    QTest::newRow("60 letters, no @") << QString(60, u'a') << "abcd"
                                      << "abcd" << pattern;
    // With all three fields empty, the address is reported first.
    QTest::newRow("empty") << ""
                           << ""
                           << "" << pattern;
    QTest::newRow("password of 3") << "ab@example.com"
                                   << "abc"
                                   << "abc" << shortPassword;
    // Both are long enough, so the difference alone is at fault.
    QTest::newRow("4 but different") << "ab@example.com"
                                     << "abcd"
                                     << "abce" << differ;
    // An empty confirmation is reported as different, not as too short: the length rule looks at
    // the password.
    QTest::newRow("confirmation empty") << "ab@example.com"
                                        << "abcd"
                                        << "" << differ;
    // A valid address that uses the separators ".", "|" and "-" once each between letters, and a
    // domain of three labels.
    QTest::newRow("separators and inner hyphen")
        << "a.b|c-d@mail.ex-am.com" << kNewPassword << kNewPassword << "";
    QTest::newRow("two-character parts") << "ab@cd.ef"
                                         << "abcd"
                                         << "abcd"
                                         << "";
}

void TestAccounts::registerChecks() {
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, error);
    QVERIFY(app->open(QStringLiteral("/registerActivity")));
    auto* page = top<RegisterActivity>();
    QVERIFY(page);
    enter(page->accountField(), account);
    enter(page->passwordField(), password);
    enter(page->confirmField(), confirmation);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    if (!error.isEmpty()) {
        QCOMPARE(page->errorText(), error);
        // A refused check must leave the button usable, since no reply will come that could
        // release it.
        QVERIFY(!page->running());
        QVERIFY(!page->registerButton()->greyed());
        roundTrip();
        QCOMPARE(countReceived("POST", kUsersPath), 0);
        return;
    }
    // From the press until the outcome the page counts as running and the button is greyed, which
    // is what keeps a second press from sending again.
    QVERIFY(page->running());
    QVERIFY(page->registerButton()->greyed());
    QCOMPARE(overlay()->text(), QStringLiteral("注册中..."));
    QTRY_COMPARE(countReceived("POST", kUsersPath), 1);
    const auto request = cloud->received("POST", kUsersPath).first();
    // The order of the keys is checked on the raw bytes, because a parsed QJsonObject no longer
    // has the order in which they were sent.
    QVERIFY(inOrder(request.body, {"username", "password", "email"}));
    const QJsonObject body = request.json().toObject();
    QCOMPARE(body.value("username").toString(), account);
    // One field feeds both: the address serves as user name and as email.
    QCOMPARE(body.value("email").toString(), account);
    QCOMPARE(body.value("password").toString(), password);
    QTRY_COMPARE(overlay()->text(), QStringLiteral("注册成功!马上跳转..."));
}

// After a registration the login page that opened the register page shows the new
// account; registering does not log in. The page closes 2 seconds later, and while
// it waits the button is greyed and ignored.
void TestAccounts::registerCompletes() {
    const QString account = QStringLiteral("new.user@example.com");
    LoginActivity* login = openLogin();
    // A login with the account before it exists leaves its error on the page.
    typeLogin(login, QStringLiteral("typed@example.com"), kNewPassword);
    // This attempt is the one login request the test expects; the count near the end still has to
    // be 1.
    QTest::mouseClick(login->loginButton(), Qt::LeftButton);
    QTRY_COMPARE(login->errorText(), QStringLiteral("错误:找不到账号,请检查账号"));
    // The mask has to be gone before the next click, which is meant for the button beneath it.
    QVERIFY(guitest::waitMaskGone());
    QTest::mouseClick(login->registerButton(), Qt::LeftButton);
    auto* page = top<RegisterActivity>();
    QVERIFY(page);
    QTRY_VERIFY(page->accountField()->hasFocus());
    QCOMPARE(page->accountField()->placeholderText(), QStringLiteral("请输入邮箱账号"));
    QCOMPARE(page->passwordField()->placeholderText(), QStringLiteral("请输入注册密码"));
    QCOMPARE(page->confirmField()->placeholderText(), QStringLiteral("请重复输入密码"));
    // Taller than the login card (300 × 450), as it holds one more field.
    QCOMPARE(page->findChild<QWidget*>(QStringLiteral("accountCard"))->size(), QSize(300, 500));
    enter(page->accountField(), account);
    enter(page->passwordField(), kNewPassword);
    enter(page->confirmField(), kNewPassword);
    // The page moves in from the side, so the picture is taken once it stands at the origin.
    QTRY_COMPARE(page->pos(), QPoint(0, 0));  // slid in
    guitest::screenshot(app, QStringLiteral("accounts_register"));

    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QTRY_COMPARE(overlay()->text(), QStringLiteral("注册成功!马上跳转..."));
    QCOMPARE(app->topPage(), page);
    QVERIFY(page->registerButton()->greyed());
    // Tries both ways in, the button and the method itself, because a greyed button alone would
    // not stop a direct call. The count of 1 below shows that neither sent anything.
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    page->registerAccount();
    // The limit is well above the 2 seconds the page waits, so a slow machine does not fail the
    // test.
    QTRY_VERIFY_WITH_TIMEOUT(app->topPage() == login, 10000);
    QCOMPARE(countReceived("POST", kUsersPath), 1);
    QVERIFY(cloud->hasUser(account));
    QCOMPARE(login->accountField()->text(), account);
    // The new account is remembered as the last one, which is how the login page comes to show it,
    // while the key for a logged-in account stays empty.
    QCOMPARE(pref(prefs::kUsernameLast), account);
    QCOMPARE(pref(prefs::kUsername), QString());
    // Still the refused attempt from the start: registering has not sent a login of its own.
    QCOMPARE(countReceived("POST", kLoginPath), 1);
    // The earlier attempt's error and its password are gone.
    QCOMPARE(login->errorText(), QString());
    QVERIFY(login->errorLine()->isHidden());
    QCOMPARE(login->passwordField()->text(), QString());
}

// A refused registration keeps the page with the message; closing the register page
// by its close control also refills the login page's account field.
void TestAccounts::registerRefusedAndReopened() {
    const QString account = QStringLiteral("taken@example.com");
    // The address is already in use, so the request is well formed and the service does the
    // refusing.
    cloud->addUser(account, kPassword);
    setPref(prefs::kUsernameLast, QStringLiteral("last@example.com"));
    LoginActivity* login = openLogin();
    // Makes the field differ from the stored account; otherwise the refill after the register page
    // closes could not be seen.
    enter(login->accountField(), QStringLiteral("changed"));
    QTest::mouseClick(login->registerButton(), Qt::LeftButton);
    auto* page = top<RegisterActivity>();
    enter(page->accountField(), account);
    enter(page->passwordField(), kNewPassword);
    enter(page->confirmField(), kNewPassword);
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    QTRY_VERIFY(!page->running());
    QVERIFY(page->errorText().startsWith(QStringLiteral("错误:")));
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), page->errorText());
    QVERIFY(!page->registerButton()->greyed());
    QCOMPARE(app->topPage(), page);
    // A refused registration must not replace the remembered account.
    QCOMPARE(pref(prefs::kUsernameLast), QStringLiteral("last@example.com"));

    QTest::mouseClick(page->cardCloseButton(), Qt::LeftButton);
    QCOMPARE(app->topPage(), login);
    // The refill comes from the stored last account, not from what was typed on either page.
    QCOMPARE(login->accountField()->text(), QStringLiteral("last@example.com"));
    // The app bar's close control and Esc too.
    setPref(prefs::kUsernameLast, {});
    QTest::mouseClick(login->registerButton(), Qt::LeftButton);
    QTest::mouseClick(top<RegisterActivity>()->closeButton(), Qt::LeftButton);
    // With no remembered account the refill empties the field.
    QCOMPARE(login->accountField()->text(), QString());
    // Changed again, so that the emptying after Esc is a new event and not left over from the step
    // before.
    enter(login->accountField(), QStringLiteral("changed"));
    QTest::mouseClick(login->registerButton(), Qt::LeftButton);
    QTest::keyClick(top<RegisterActivity>()->accountField(), Qt::Key_Escape);
    QCOMPARE(app->topPage(), login);
    QCOMPARE(login->accountField()->text(), QString());
}

void TestAccounts::cloudWaitEnds_data() {
    QTest::addColumn<bool>("registering");  // else logging in
    QTest::addColumn<bool>("trickle");      // else the service never answers and Esc is pressed
    QTest::addColumn<QString>("error");
    const QString cancelled = leancloud::kCancelled;
    // The deadline is set to 800 ms in the test and appears in the message as one second.
    const QString late = QStringLiteral("网络请求错误:服务器1秒内没有完成回复");
    QTest::newRow("login, Esc") << false << false << cancelled;
    QTest::newRow("register, Esc") << true << false << cancelled;
    QTest::newRow("login, trickling reply") << false << true << late;
    QTest::newRow("register, trickling reply") << true << true << late;
}

// A wait for the cloud ends: Esc cancels it, and a reply that trickles in ends at the
// deadline. The page stays with the reason in its error line and can be used again.
void TestAccounts::cloudWaitEnds() {
    QFETCH(bool, registering);
    QFETCH(bool, trickle);
    QFETCH(QString, error);
    const QString account = QStringLiteral("wait.for.it@example.com");
    const QString path = registering ? kUsersPath : kLoginPath;
    // A copy of the settings; current() returns the shared object itself, so a change made through
    // it reaches the whole application until it is put back.
    const ServiceSettings kept = ServiceSettings::current();
    if (trickle) {
        ServiceSettings::current().cloudDeadlineMs = 800;
        // The reply begins but does not finish in time. The deadline has to cover the complete
        // reply, as bytes that keep coming would otherwise prolong the wait.
        cloud->tricklePath("POST", path, 200);
    } else {
        cloud->hangPath("POST", path);
    }
    // The two pages have unrelated types, so the common part below works with a plain widget and
    // the error line.
    QWidget* page = nullptr;
    ElidedLabel* errorLine = nullptr;
    if (registering) {
        QVERIFY(app->open(QStringLiteral("/registerActivity")));
        auto* reg = top<RegisterActivity>();
        enter(reg->accountField(), account);
        enter(reg->passwordField(), kNewPassword);
        enter(reg->confirmField(), kNewPassword);
        QTest::mouseClick(reg->registerButton(), Qt::LeftButton);
        page = reg;
        errorLine = reg->errorLine();
    } else {
        // With a valid account, nothing but the interrupted wait can keep the login from
        // succeeding.
        cloud->addUser(account, kPassword);
        LoginActivity* login = openLogin();
        typeLogin(login, account, kPassword);
        QTest::mouseClick(login->loginButton(), Qt::LeftButton);
        page = login;
        errorLine = login->errorLine();
    }
    QCOMPARE(overlay()->kind(), Overlay::Kind::Mask);
    // Esc is pressed only after the request has arrived, so that it cancels a wait in progress and
    // not one about to begin.
    QTRY_COMPARE(countReceived("POST", path), 1);
    if (!trickle) {
        // The focus may be nowhere while the mask is up; the key then goes to the window. The cast
        // gives both branches the same pointer type.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(app), Qt::Key_Escape);
    }
    QTRY_COMPARE_WITH_TIMEOUT(errorLine->text(), error, 10000);
    // Put back as soon as the wait is over, so that later requests have their usual deadline
    // again.
    ServiceSettings::current() = kept;
    QVERIFY(overlay()->kind() != Overlay::Kind::Mask);
    QCOMPARE(app->topPage(), page);  // Esc ended the wait, not the page
    QCOMPARE(pref(prefs::kUsername), QString());
    // Lets go of the request held back by hangPath(), now that the page has given up on it. The
    // page must be free afterwards as well.
    cloud->releaseHung();
    if (registering) {
        QVERIFY(!top<RegisterActivity>()->running());
        QVERIFY(!top<RegisterActivity>()->registerButton()->greyed());
    } else {
        QVERIFY(!top<LoginActivity>()->busy());
    }
}

// A hidden password shows "•" and gives nothing away: no copy or cut in its menu or
// through the keys; paste and select-all still work.
void TestAccounts::hiddenPasswordHasNoCopyOrCut() {
    LoginActivity* page = openLogin();
    PasswordField* field = page->passwordField();
    enter(field, QStringLiteral("secret1"));
    // One bullet (U+2022) for each of the 7 characters of "secret1".
    QCOMPARE(field->displayText(), QString(7, QChar(0x2022)));
    QClipboard* clipboard = QGuiApplication::clipboard();

    // A marker: any copy or cut that got through would replace it, so finding it unchanged shows
    // that neither did.
    clipboard->setText(QStringLiteral("before"));
    // Without a selection, copy and cut would do nothing in any field, and the checks below would
    // prove nothing.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(field->selectedText(), QStringLiteral("secret1"));
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    // The text is still complete, so the cut did not delete it either.
    QCOMPARE(field->text(), QStringLiteral("secret1"));
    QTest::keyClick(field, Qt::Key_Insert, Qt::ControlModifier);  // copy, the old way
    QTest::keyClick(field, Qt::Key_Delete, Qt::ShiftModifier);    // cut, the old way
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    QCOMPARE(field->text(), QStringLiteral("secret1"));

    {
        // The caller owns a menu returned by createContextMenu(), hence the smart pointer.
        std::unique_ptr<QMenu> menu(field->createContextMenu());
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 2);
        // The words are looked up in QLineEdit's own translations, so the test holds in whatever
        // language Qt's menus are shown.
        const QString copy = QLineEdit::tr("&Copy");
        const QString cut = QLineEdit::tr("Cu&t");
        for (QAction* a : actions) {
            QVERIFY(!a->text().contains(copy));
            QVERIFY(!a->text().contains(cut));
        }
        // Only the beginning is compared, because the text of a menu entry may carry its shortcut
        // at the end.
        QVERIFY(actions[0]->text().startsWith(QLineEdit::tr("&Paste")));
        QVERIFY(actions[1]->text().startsWith(QLineEdit::tr("Select All")));
        QVERIFY(actions[0]->isEnabled());
        // Select all is offered, and pasting replaces the selection.
        field->deselect();
        // A menu reflects the field at the time it is built, so a second one is made now that
        // nothing is selected.
        std::unique_ptr<QMenu> again(field->createContextMenu());
        again->actions()[1]->trigger();
        QCOMPARE(field->selectedText(), QStringLiteral("secret1"));
        // The clipboard still holds the marker, and the whole text is selected, so pasting leaves
        // just "before".
        again->actions()[0]->trigger();
        QCOMPARE(field->text(), QStringLiteral("before"));
    }
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // The paste replaced the selection; added to the old text it would have given "beforebefore".
    QCOMPARE(field->text(), QStringLiteral("before"));

    // Shown, the field copies as any other.
    auto* eye = field->findChildren<QToolButton*>().value(0);
    // The eye is the first tool button inside the field; value(0) gives null rather than failing
    // when there is none.
    QVERIFY(eye);
    QTest::mouseClick(eye, Qt::LeftButton);
    QVERIFY(!page->passwordHidden());
    QCOMPARE(field->displayText(), QStringLiteral("before"));
    // A new text, different from what the clipboard holds, so that a working copy can be told from
    // none.
    enter(field, QStringLiteral("shown-now"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("shown-now"));
    QTest::mouseClick(eye, Qt::LeftButton);
    QVERIFY(page->passwordHidden());
}

// One flag hides both passwords of the register page; either eye toggles it.
void TestAccounts::sharedHiddenFlag() {
    QVERIFY(app->open(QStringLiteral("/registerActivity")));
    auto* page = top<RegisterActivity>();
    QVERIFY(page->passwordsHidden());
    // For a password field isHidden() tells whether its text is masked, not whether the widget is
    // on screen: it is true here for two fields that are shown.
    QVERIFY(page->passwordField()->isHidden() && page->confirmField()->isHidden());
    // The second field's eye uncovers both, and the first field's eye then covers both again, so
    // each eye is seen to act on the other field too.
    QTest::mouseClick(page->confirmField()->findChildren<QToolButton*>().value(0), Qt::LeftButton);
    QVERIFY(!page->passwordsHidden());
    QVERIFY(!page->passwordField()->isHidden() && !page->confirmField()->isHidden());
    QTest::mouseClick(page->passwordField()->findChildren<QToolButton*>().value(0), Qt::LeftButton);
    QVERIFY(page->passwordField()->isHidden() && page->confirmField()->isHidden());
}

void TestAccounts::passwordReset() {
    const QString account = QStringLiteral("reset.me@example.com");
    cloud->addUser(account, kPassword);
    LoginActivity* page = openLogin();
    QTest::mouseClick(page->forgetButton(), Qt::LeftButton);
    QWidget* dialog = topPanel();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>("titleLabel")->text(), QStringLiteral("重置密码"));
    QCOMPARE(dialog->findChild<QLabel*>("fieldLabel")->text(),
             QStringLiteral("请输入您注册过的邮箱账号,用于重置密码"));
    auto* input = dialog->findChild<QLineEdit*>("inputField");
    enter(input, account);
    guitest::screenshot(app, QStringLiteral("accounts_reset_dialog"));
    auto* confirm = dialog->findChild<QPushButton*>("confirmButton");
    // The second click finds a request under way or the dialog gone; the count of 1 further down
    // shows that it adds nothing.
    doubleClick(confirm, Qt::LeftButton);
    QCOMPARE(overlay()->kind(), Overlay::Kind::None);  // no loading mask
    // The confirmation is a new panel that takes the dialog's place. The old pointer is compared
    // but not followed, as that dialog may be gone by now. On failure the text of the overlay is
    // printed.
    QTRY_VERIFY2(topPanel() && topPanel() != dialog, qPrintable(overlay()->text()));
    QCOMPARE(topPanel()->findChild<QLabel*>("messageLabel")->text(),
             QStringLiteral("请前往邮箱:") + account + QStringLiteral(",重置密码"));
    QCOMPARE(countReceived("POST", kResetPath), 1);
    QCOMPARE(
        cloud->received("POST", kResetPath).first().json().toObject().value("email").toString(),
        account);
    topPanel()->findChild<QPushButton*>("confirmButton")->click();
    QVERIFY(!topPanel());

    // An unknown address: a toast, and the page stays as it was.
    QTest::mouseClick(page->forgetButton(), Qt::LeftButton);
    // Pressing the button again opened a new dialog, so its widgets are looked up afresh.
    enter(topPanel()->findChild<QLineEdit*>("inputField"), QStringLiteral("nobody@example.com"));
    topPanel()->findChild<QPushButton*>("confirmButton")->click();
    QTRY_COMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QCOMPARE(overlay()->text(), QStringLiteral("错误:该电子邮箱未注册"));
    QVERIFY(!topPanel());
    QCOMPARE(app->topPage(), page);
    // The failure shows as a toast; the page's own error line belongs to the login.
    QCOMPARE(page->errorText(), QString());
}

void TestAccounts::admission_data() {
    QTest::addColumn<int>("others");
    QTest::addColumn<bool>("ownRecord");
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<int>("recordsAfter");
    // An account may have four clients. With 3 others and no record of this one there is room, and
    // the login writes the missing record: 3 + 1 = 4.
    QTest::newRow("3 others: admitted, writes the 4th") << 3 << false << true << 4;
    QTest::newRow("4 others: dialog") << 4 << false << false << 4;
    // The list is full, but one of the four records is this client's own, so it is admitted and
    // nothing is added.
    QTest::newRow("4 including this client: admitted, no 5th") << 3 << true << true << 4;
    QTest::newRow("no record yet") << 0 << false << true << 1;
}

void TestAccounts::admission() {
    QFETCH(int, others);
    QFETCH(bool, ownRecord);
    QFETCH(bool, admitted);
    QFETCH(int, recordsAfter);
    const QString account = QStringLiteral("four@example.com");
    cloud->addUser(account, kPassword);
    addOthers(account, others);
    // Another account's record of this client does not count.
    cloud->addRecord("LoginObject", loginRecord(QStringLiteral("else@example.com"), "Linux", "5"));
    if (ownRecord)
        cloud->addRecord("LoginObject",
                         loginRecord(account, global::os.value_or(QString()), global::only));
    // Checks the starting point, so that a wrong count at the end can be blamed on the login.
    QCOMPARE(int(cloud->records("LoginObject", "username", account).size()),
             others + (ownRecord ? 1 : 0));

    LoginActivity* page = openLogin();
    typeLogin(page, account, kPassword);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    if (admitted) {
        // The page closes by itself once the client is admitted, which brings the home window back
        // on top.
        QTRY_COMPARE(app->topPage(), app->home());
        QVERIFY(guitest::waitMaskGone());
        QCOMPARE(pref(prefs::kUsername), account);
        QCOMPARE(pref(prefs::kUsernameLast), account);
        QCOMPARE(extraction()->loginButton()->text(), account);
        // One record either way: written by this login, or found and left as it was.
        QCOMPARE(int(ownRecords().size()), 1);
        const QJsonObject mine = ownRecords().first();
        QCOMPARE(mine.value("username").toString(), account);
        QCOMPARE(mine.value("os").toString(), global::os.value_or(QString()));
        if (!ownRecord) {
            const auto posts = cloud->received("POST", kLoginObjects);
            QCOMPARE(posts.size(), 1);
            QVERIFY(inOrder(posts.first().body, {"username", "os", "only"}));
        } else {
            // A client that already has its record must not write a second one, or each login
            // would use up another of the four places.
            QCOMPARE(countReceived("POST", kLoginObjects), 0);
        }
    } else {
        QTRY_VERIFY(qobject_cast<MoreLoginDialog*>(topPanel()));
        auto* dialog = qobject_cast<MoreLoginDialog*>(topPanel());
        QVERIFY(guitest::waitMaskGone());
        QCOMPARE(dialog->listView()->list()->count(), 4);
        // The first entry is ticked from the start, so the dialog has a choice to act on before
        // the user touches it.
        QCOMPARE(dialog->listView()->chosenIndex(), 0);
        QCOMPARE(dialog->listView()->list()->item(0)->checkState(), Qt::Checked);
        // "平台 · MM-dd HH:mm": these records carry no host; the time is the record's.
        const QJsonObject mac = cloud->records("LoginObject", "only", "1001").first();
        // Row 1 is the client "1001". Of its label "MacOS,苹果电脑" only the part before the comma is
        // shown, and the record's ISO time is converted to local time first.
        QCOMPARE(dialog->listView()->list()->item(1)->text(),
                 QStringLiteral("MacOS · ") +
                     QDateTime::fromString(mac.value("updatedAt").toString(), Qt::ISODateWithMs)
                         .toLocalTime()
                         .toString(QStringLiteral("MM-dd HH:mm")));
        QCOMPARE(dialog->findChild<MaterialButtonEx*>("chooseButton")->text(),
                 QStringLiteral("退出"));
        QCOMPARE(dialog->box()->width(), 500);
        // Six tenths of the window's height, rounded: a window 760 high gives a box of 456.
        QCOMPARE(dialog->box()->height(), qRound(app->height() * 0.6));
        QCOMPARE(app->topPage(), page);
        // The password was right, yet nothing is stored until the client has been admitted.
        QCOMPARE(pref(prefs::kUsername), QString());
        QCOMPARE(pref(prefs::kUsernameLast), QString());
        QCOMPARE(countReceived("POST", kLoginObjects), 0);
        guitest::screenshot(app, QStringLiteral("accounts_more_login"));
        // A press beside the box closes it without a choice; the page can log in again.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        // Closing without a choice ends the attempt: no record is deleted, and the page is
        // released.
        QVERIFY(!topPanel());
        QVERIFY(!page->busy());
        QCOMPARE(countReceived("DELETE", kLoginObjects), 0);
    }
    QCOMPARE(int(cloud->records("LoginObject", "username", account).size()), recordsAfter);
}

// Once one client has been logged out from the dialog, the login completes by itself:
// no second press of "登录账号".
void TestAccounts::logOutOneClientThenLogIn() {
    const QString account = QStringLiteral("full@example.com");
    cloud->addUser(account, kPassword);
    // All four places are taken by others, so this client has to displace one.
    const QStringList ids = addOthers(account);
    LoginActivity* page = openLogin();
    typeLogin(page, account, kPassword);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<MoreLoginDialog*>(topPanel()));
    auto* dialog = qobject_cast<MoreLoginDialog*>(topPanel());
    QVERIFY(guitest::waitOverlayGone());  // the mask fades out first
    QListWidget* list = dialog->listView()->list();
    // Ticking row 2 clears the first; unticking it changes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      dialog->listView()->checkBoxRect(2).center());
    // The list works like a set of radio buttons: a tick moves the choice, and exactly one entry
    // stays chosen.
    QCOMPARE(dialog->listView()->chosenIndex(), 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      dialog->listView()->checkBoxRect(2).center());
    QCOMPARE(dialog->listView()->chosenIndex(), 2);
    int ticked = 0;
    // The comparison binds more tightly than +=, so each ticked row adds 1.
    for (int i = 0; i < list->count(); ++i) ticked += list->item(i)->checkState() == Qt::Checked;
    QCOMPARE(ticked, 1);

    // A double click on purpose: the second click must not delete another client or log in twice.
    doubleClick(dialog->findChild<MaterialButtonEx*>("chooseButton"), Qt::LeftButton);
    // The dialog goes at the press, before the deletion has been answered; the waiting starts with
    // the next line.
    QVERIFY(!qobject_cast<MoreLoginDialog*>(topPanel()));
    QTRY_COMPARE(app->topPage(), app->home());
    QVERIFY(guitest::waitMaskGone());
    QVERIFY(!topPanel());
    QCOMPARE(countReceived("DELETE", kLoginObjects), 1);
    QCOMPARE(cloud->received("DELETE", kLoginObjects).first().path, kLoginObjects + "/" + ids[2]);
    QCOMPARE(countReceived("POST", kLoginPath), 1);  // one press, one password check
    QStringList left;
    // This client's new record is left out, so that what remains can be compared with the ids
    // created at the start.
    for (const QJsonObject& r : cloud->records("LoginObject", "username", account))
        if (r.value("only").toString() != global::only) left << r.value("objectId").toString();
    QCOMPARE(left, QStringList({ids[0], ids[1], ids[3]}));
    QCOMPARE(pref(prefs::kUsername), account);
    QCOMPARE(pref(prefs::kUsernameLast), account);
    // Four records, less the deleted one, plus the one this login wrote.
    QCOMPARE(int(cloud->records("LoginObject", "username", account).size()), 4);
    QCOMPARE(int(ownRecords().size()), 1);
    QCOMPARE(extraction()->loginButton()->text(), account);
}

// The session records cannot be listed: the login stops with the mask gone and the
// message shown, and can be tried again.
void TestAccounts::admissionListingFails() {
    const QString account = QStringLiteral("list.fails@example.com");
    cloud->addUser(account, kPassword);
    // The password check succeeds and the step after it fails, with a body that is not JSON.
    cloud->failPath("GET", kLoginObjects, 500, "<html>busy</html>");
    LoginActivity* page = openLogin();
    typeLogin(page, account, kPassword);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTRY_VERIFY(!page->busy());
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QVERIFY(!overlay()->text().isEmpty());
    QCOMPARE(app->topPage(), page);
    // An accepted password is not enough: without the list the client cannot be admitted, so no
    // account is stored.
    QCOMPARE(pref(prefs::kUsername), QString());
    QCOMPARE(countReceived("POST", kLoginObjects), 0);
    cloud->clearFailures();
    // The fields still hold what was typed, so another press is all it takes.
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTRY_COMPARE(app->topPage(), app->home());
    QCOMPARE(pref(prefs::kUsername), account);
}

// While a request runs, pressing its button again (twice quickly, or Return) sends
// nothing more.
void TestAccounts::doubleClicksSendOnce() {
    const QString account = QStringLiteral("double@example.com");
    cloud->addUser(account, kPassword);
    // Holding the reply back keeps the first request running while the repeats are tried.
    cloud->hangPath("POST", kLoginPath);
    LoginActivity* page = openLogin();
    typeLogin(page, account, kPassword);
    // Five attempts in all: two clicks, a third, Return in the password field and a direct call.
    // One request may result.
    doubleClick(page->loginButton(), Qt::LeftButton);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTest::keyClick(page->passwordField(), Qt::Key_Return);
    page->login();
    QTRY_COMPARE(countReceived("POST", kLoginPath), 1);
    cloud->releaseHung();
    QTRY_COMPARE(app->topPage(), app->home());
    roundTrip();
    // Counted again after a round trip, so that a repeat which was merely late would show up.
    QCOMPARE(countReceived("POST", kLoginPath), 1);
    QCOMPARE(countListings(), 1);
    QVERIFY(guitest::waitOverlayGone());

    // Registration.
    cloud->hangPath("POST", kUsersPath);
    // The login above has left the account stored, and the logout further down depends on that.
    QVERIFY(app->open(QStringLiteral("/registerActivity")));
    auto* reg = top<RegisterActivity>();
    enter(reg->accountField(), QStringLiteral("twice@example.com"));
    enter(reg->passwordField(), kNewPassword);
    enter(reg->confirmField(), kNewPassword);
    doubleClick(reg->registerButton(), Qt::LeftButton);
    QTest::keyClick(reg->confirmField(), Qt::Key_Return);
    reg->registerAccount();
    QTRY_COMPARE(countReceived("POST", kUsersPath), 1);
    cloud->releaseHung();
    QTRY_COMPARE(overlay()->text(), QStringLiteral("注册成功!马上跳转..."));
    // After the success the page waits before it closes; a call during that time must be ignored
    // too, or the same account would be registered twice.
    reg->registerAccount();
    roundTrip();
    QCOMPARE(countReceived("POST", kUsersPath), 1);
    // Closes the page now instead of waiting for it to close by itself.
    app->pop();
    QVERIFY(guitest::waitOverlayGone());

    // Logout from the account dialog.
    cloud->hangPath("GET", kLoginObjects);
    UserDialog* dialog = UserDialog::show();
    doubleClick(dialog->actionRow(0), Qt::LeftButton);
    dialog->logout();
    // One listing from the login above, one when the dialog opens and one for the logout make 3. A
    // repeated logout would make it 4.
    QTRY_COMPARE(countListings(), 3);  // the dialog's list of clients, then the logout's
    cloud->releaseHung();
    QTRY_VERIFY(!topPanel());
    roundTrip();
    QCOMPARE(countListings(), 3);
    QCOMPARE(countReceived("DELETE", kLoginObjects), 1);
    QVERIFY(guitest::waitOverlayGone());

    // Feedback.
    cloud->hangPath("POST", kFeedBack);
    FeedBackDialog* feedback = FeedBackDialog::show();
    // Longer than the 16 characters a feedback needs, so the length check lets it through.
    feedback->content()->field()->setPlainText(QStringLiteral("这个意见足够长了,一共有十八个字。"));
    doubleClick(feedback->content()->submitButton(), Qt::LeftButton);
    feedback->content()->submit();
    QTRY_COMPARE(countReceived("POST", kFeedBack), 1);
    cloud->releaseHung();
    QTRY_VERIFY(!topPanel());
    roundTrip();
    QCOMPARE(countReceived("POST", kFeedBack), 1);
}

void TestAccounts::checkCanLoginTiming_data() {
    // A query is due when more than 12 hours have passed since the stored time, or when none is
    // stored. An account must be logged in as well.
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QVariant>("lastCheck");  // null: absent
    QTest::addColumn<bool>("queries");
    QTest::newRow("no account") << false << QVariant() << false;
    QTest::newRow("never checked") << true << QVariant() << true;
    QTest::newRow("just checked") << true << QVariant(clockMs) << false;
    // The difference is exactly 43,200,000 ms, which is not more than the limit; the next row, one
    // millisecond older, is.
    QTest::newRow("exactly 12 hours") << true << QVariant(clockMs - kHalfDay) << false;
    QTest::newRow("12 hours and 1 ms") << true << QVariant(clockMs - kHalfDay - 1) << true;
    // The stored time lies ahead of the clock, so the difference is negative. That counts as
    // recent, however large it is.
    QTest::newRow("clock set back") << true << QVariant(clockMs + 5 * 3'600'000LL) << false;
    QTest::newRow("clock set back more than 12 hours")
        << true << QVariant(clockMs + kHalfDay + 1) << false;
}

void TestAccounts::checkCanLoginTiming() {
    QFETCH(bool, loggedIn);
    QFETCH(QVariant, lastCheck);
    QFETCH(bool, queries);
    const QString account = QStringLiteral("timer@example.com");
    // This client's record exists, so a query that is made finds it and the account stays logged
    // in. The rows differ only in whether one is made.
    cloud->addRecord("LoginObject", loginRecord(account, QStringLiteral("Linux"), global::only));
    if (loggedIn) setPref(prefs::kUsername, account);
    setPref(prefs::kLoopCanLogin, lastCheck);

    const QString replied = QStringLiteral("检查客户端isWriteLoginObject回应");
    // Data rows and earlier tests share one log, so the line is counted from here on.
    const int before = log->count(replied);
    LoginUtil::checkCanLogin();
    // The log line is written when the reply is handled. Waiting for it makes sure that the
    // preferences below are read after that and not before.
    if (queries) QTRY_COMPARE(log->count(replied), before + 1);  // the reply has been handled
    roundTrip();
    const auto asked = cloud->received("GET", kLoginObjects);
    int mine = 0;
    // Counts the queries that ask for this client's identifier; other reads of the same records
    // are not meant.
    for (const auto& r : asked) mine += r.query.value("where").contains(global::only);
    QCOMPARE(mine, queries ? 1 : 0);
    if (queries) {
        // A check that was made stores the current time, from which the next 12 hours are counted.
        QCOMPARE(prefsStore().value(prefs::kLoopCanLogin).toLongLong(), clockMs);
        QVERIFY(!asked.first().query.contains("limit"));
    } else {
        // Without a query the stored time must not move, or the next check would be put off again
        // and again.
        QCOMPARE(prefsStore().value(prefs::kLoopCanLogin), lastCheck);
    }
    // The record exists: the session stands.
    QCOMPARE(pref(prefs::kUsername), loggedIn ? account : QString());
    QCOMPARE(app->topPage(), app->home());
}

// A client whose record another client has deleted is logged out at its first
// extraction more than 12 hours after its last check, and lands on the login page.
void TestAccounts::forcedLogoutAtExtraction() {
    const QString account = QStringLiteral("gone@example.com");
    // The account is stored but the double has no record for it, which is the state after another
    // client has deleted this one's.
    setPref(prefs::kUsername, account);
    setPref(prefs::kUsernameLast, account);
    // One hour (3,600,000 ms) ago, well within the limit.
    setPref(prefs::kLoopCanLogin, clockMs - 3'600'000);
    // The preferences were written behind the page's back, so it has to read them again to show
    // the account.
    extraction()->upDatas();
    QCOMPARE(extraction()->loginButton()->text(), account);

    // One complete extraction: set the parser's reply, enter a shared text with a link, press the
    // button and wait for success. The round trip at the end gives a check started along the way
    // time to reach the double.
    const auto extract = [this](const std::string& title) {
        parse->reply(200, ParseServiceDouble::okBody(title, "https://p.example.com/c.jpeg",
                                                     "https://v.example.com/v.mp4"));
        extraction()->input()->setPlainText(QStringLiteral("看看 https://v.douyin.com/Ab12/ 视频"));
        QTest::mouseClick(extraction()->extractButton(), Qt::LeftButton);
        QTRY_COMPARE(app->home()->statusText(), QStringLiteral("获取成功!!!"));
        roundTrip();
    };
    // One hour after the last check: nothing is asked.
    extract("第一个");
    QCOMPARE(countReceived("GET", kLoginObjects), 0);
    QCOMPARE(pref(prefs::kUsername), account);

    // One hour plus twelve makes 13 hours, or 46,800,000 ms since the stored time, so the next
    // extraction has to check.
    clockMs += kHalfDay;
    extract("第二个");
    QTRY_VERIFY(top<LoginActivity>());
    QCOMPARE(pref(prefs::kUsername), QString());
    // The forced logout clears the current account but keeps the last one, so the login page can
    // offer it for logging in again.
    QCOMPARE(pref(prefs::kUsernameLast), account);
    QCOMPARE(top<LoginActivity>()->accountField()->text(), account);
    QCOMPARE(overlay()->text(), QStringLiteral("其他客户端登录,请重新登录"));
    QCOMPARE(extraction()->loginButton()->text(), GetVideoActivity::kLoginPrompt);
    // The time of the check is stored even though the check ended the session.
    QCOMPARE(prefsStore().value(prefs::kLoopCanLogin).toLongLong(), clockMs);
}

// The extraction page's account control opens the login page when no account is
// logged in and shows the account once a login completed there.
void TestAccounts::extractionPageOpensLogin() {
    const QString account = QStringLiteral("from.home@example.com");
    cloud->addUser(account, kPassword);
    // The about page exists already and shows nobody.
    app->home()->tabBar()->setCurrentIndex(3);
    auto* about = qobject_cast<AboutActivity*>(app->home()->page(3));
    // Created before the login on purpose, so that the test can see an existing page change its
    // name.
    QVERIFY(about);
    QCOMPARE(about->nameButton()->text(), QStringLiteral("未登录"));
    app->home()->tabBar()->setCurrentIndex(0);
    QCOMPARE(extraction()->loginButton()->text(), GetVideoActivity::kLoginPrompt);
    QTest::mouseClick(extraction()->loginButton(), Qt::LeftButton);
    LoginActivity* page = top<LoginActivity>();
    QVERIFY(page);
    // It slides in over 500 ms.
    QVERIFY(page->findChild<QPropertyAnimation*>());
    typeLogin(page, account, kPassword);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTRY_COMPARE(app->topPage(), app->home());
    // No explicit refresh is asked for here; closing the login page has to bring the account to
    // the button.
    QCOMPARE(extraction()->loginButton()->text(), account);
    // The about page follows a login made elsewhere.
    QCOMPARE(about->nameButton()->text(), account);
    QCOMPARE(about->username(), account);
    // Any notice left from the login has to be gone, so that the text read next belongs to the new
    // press.
    QVERIFY(guitest::waitOverlayGone());
    QTest::mouseClick(extraction()->loginButton(), Qt::LeftButton);
    // With an account logged in, the same button only shows a notice and opens no page.
    QCOMPARE(overlay()->text(), QStringLiteral("已登录"));
    QCOMPARE(app->topPage(), app->home());
}

void TestAccounts::getIsLogin() {
    QStringList calls;
    // Records each call of the continuation, so that both the number of calls and the account
    // passed can be compared.
    const auto record = [&calls](const QString& a) { calls << a; };
    // Closed without logging in: nothing further happens.
    LoginUtil::getIsLogin(record);
    QVERIFY(top<LoginActivity>());
    QTest::mouseClick(top<LoginActivity>()->closeButton(), Qt::LeftButton);
    // Giving up on the login page must also drop the continuation. If it were kept, the next login
    // would call it as well and the list would hold two entries.
    QVERIFY(calls.isEmpty());
    // Logged in there: the continuation gets the account.
    const QString account = QStringLiteral("needed@example.com");
    cloud->addUser(account, kPassword);
    LoginUtil::getIsLogin(record);
    typeLogin(top<LoginActivity>(), account, kPassword);
    QTest::mouseClick(top<LoginActivity>()->loginButton(), Qt::LeftButton);
    // Waited for, since the continuation runs once the service has answered.
    QTRY_COMPARE(calls, QStringList{account});
    // Logged in already: at once, without a page.
    LoginUtil::getIsLogin(record);
    // Compared without waiting: with an account present, the continuation runs before getIsLogin()
    // returns.
    QCOMPARE(calls, QStringList({account, account}));
    QCOMPARE(app->topPage(), app->home());
}

// After a logout "username" is empty, "username_last" still holds the account and
// this client's record is gone (the others stay).
void TestAccounts::logoutKeepsUsernameLast() {
    const QString account = QStringLiteral("leaving@example.com");
    setPref(prefs::kUsername, account);
    setPref(prefs::kUsernameLast, account);
    // The id is kept to show at the end that the record left over is this one and not merely one
    // of the two.
    const QString other = cloud->addRecord("LoginObject", loginRecord(account, "Web,网页", "77"));
    cloud->addRecord("LoginObject", loginRecord(account, "Linux", global::only));
    int closed = 0;
    // The callback counts how often the dialog reports that it has closed, after a logout as well
    // as by its close button.
    UserDialog* dialog = UserDialog::show([&closed] { ++closed; });
    QCOMPARE(dialog->account(), account);
    QCOMPARE(dialog->infoRows().size(), 1);
    QCOMPARE(dialog->infoRows()[0].title, QStringLiteral("账号"));
    QCOMPARE(dialog->infoRows()[0].value, account);
    QCOMPARE(dialog->actionRows().size(), 1);
    QCOMPARE(dialog->actionRows()[0].title, QStringLiteral("退出账号"));
    QCOMPARE(dialog->actionRows()[0].value, QString());
    QCOMPARE(dialog->size(), QSize(500, qRound(app->height() * 0.6)));
    guitest::screenshot(app, QStringLiteral("accounts_user_dialog"));
    // Neither the information row nor a press beside the dialog does anything.
    QTest::mouseClick(dialog->infoRow(0), Qt::LeftButton);
    QTest::mouseClick(app, Qt::LeftButton, {}, QPoint(5, app->height() - 5));
    // Unlike the dialog for choosing a client, this one does not close when pressed beside.
    QCOMPARE(topPanel(), dialog);
    QCOMPARE(overlay()->kind(), Overlay::Kind::None);

    QTest::mouseClick(dialog->actionRow(0), Qt::LeftButton);
    QCOMPARE(overlay()->text(), QStringLiteral("退出中..."));
    // The close is reported once the logout is complete, so the stored values can be checked after
    // it.
    QTRY_COMPARE(closed, 1);
    QVERIFY(guitest::waitMaskGone());
    QVERIFY(!topPanel());
    QCOMPARE(pref(prefs::kUsername), QString());
    QCOMPARE(pref(prefs::kUsernameLast), account);
    QCOMPARE(ownRecords().size(), 0);
    QCOMPARE(cloud->records("LoginObject", "username", account).size(), 1);
    QCOMPARE(
        cloud->records("LoginObject", "username", account).first().value("objectId").toString(),
        other);
    // The extraction page goes back to its prompt without being told to by the test.
    QCOMPARE(extraction()->loginButton()->text(), GetVideoActivity::kLoginPrompt);

    // Closed by its close button: nothing changes.
    setPref(prefs::kUsername, account);
    UserDialog::show([&closed] { ++closed; });
    QTest::mouseClick(qobject_cast<UserDialog*>(topPanel())->closeButton(), Qt::LeftButton);
    // One report from the logout and one from this close.
    QCOMPARE(closed, 2);
    QCOMPARE(pref(prefs::kUsername), account);
}

// The session records cannot be listed at a logout: the overlay goes, the message
// shows, and the account is logged out here all the same.
void TestAccounts::logoutListingFails() {
    const QString account = QStringLiteral("offline@example.com");
    setPref(prefs::kUsername, account);
    setPref(prefs::kUsernameLast, account);
    // The status is a success and the body is not JSON, so the failure has to be noticed when the
    // reply is read.
    cloud->failPath("GET", kLoginObjects, 200, "not json");
    UserDialog* dialog = UserDialog::show();
    QTest::mouseClick(dialog->actionRow(0), Qt::LeftButton);
    QTRY_VERIFY(!topPanel());
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QVERIFY(!overlay()->text().isEmpty());
    // Leaving must work without the service, so the local account is cleared whatever the listing
    // returns.
    QCOMPARE(pref(prefs::kUsername), QString());
    QCOMPARE(pref(prefs::kUsernameLast), account);
    // The records to delete come from the listing; without it there is nothing to name in a
    // deletion.
    QCOMPARE(countReceived("DELETE", kLoginObjects), 0);
}

void TestAccounts::feedback_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("text");
    // The limit lies between the first two rows: 15 units are refused and 16 are sent. As with the
    // login, length counts UTF-16 units, so eight emoji of two units each are just enough.
    QTest::addColumn<bool>("sent");
    QTest::newRow("15 characters")
        << "" << QStringLiteral("一二三四五六七八九十一二三四五") << false;
    QTest::newRow("16 characters, logged out")
        << "" << QStringLiteral("一二三四五六七八九十一二三四五六") << true;
    QTest::newRow("16 characters, logged in")
        << "fb@example.com" << QStringLiteral("0123456789abcdef") << true;
    QTest::newRow("8 emoji = 16 units") << "" << QStringLiteral("😀😀😀😀😀😀😀😀") << true;
    QTest::newRow("empty") << "" << QString() << false;
}

void TestAccounts::feedback() {
    QFETCH(QString, account);
    QFETCH(QString, text);
    QFETCH(bool, sent);
    // Stored before the dialog opens, as the dialog takes the account from there. A logged-out
    // user may send feedback too, with an empty name.
    if (!account.isEmpty()) setPref(prefs::kUsername, account);
    FeedBackDialog* dialog = FeedBackDialog::show();
    QCOMPARE(dialog->content()->account(), account);
    QCOMPARE(dialog->content()->field()->placeholderText(),
             QStringLiteral("输入您的使用意见或者bug,提交给我们!"));
    QCOMPARE(dialog->size(), QSize(500, qRound(app->height() * 0.6)));
    // Some text has to be there first, or the clear button would have nothing to show for itself.
    dialog->content()->field()->setPlainText(QStringLiteral("清空按钮清掉这段"));
    QTest::mouseClick(dialog->content()->clearButton(), Qt::LeftButton);
    QCOMPARE(dialog->content()->field()->toPlainText(), QString());
    dialog->content()->field()->setPlainText(text);
    // True for a single row, the one with 16 Chinese characters, so the picture is taken once.
    if (sent && account.isEmpty() && text.startsWith(u'一'))
        guitest::screenshot(app, QStringLiteral("accounts_feedback_dialog"));
    QTest::mouseClick(dialog->content()->submitButton(), Qt::LeftButton);
    if (!sent) {
        QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
        QCOMPARE(overlay()->text(), QStringLiteral("字符数要大于16"));
        QCOMPARE(topPanel(), dialog);
        // A refusal must not cost the user the text.
        QCOMPARE(dialog->content()->field()->toPlainText(), text);
        roundTrip();
        QCOMPARE(countReceived("POST", kFeedBack), 0);
        return;
    }
    QCOMPARE(overlay()->text(), QStringLiteral("提交..."));
    // The dialog closes after the service has accepted the feedback, so its end marks the arrival
    // of the record.
    QTRY_VERIFY(!topPanel());
    QCOMPARE(overlay()->text(), QStringLiteral("提交完毕"));
    const auto posts = cloud->received("POST", kFeedBack);
    QCOMPARE(posts.size(), 1);
    // As with the registration, the order is read from the raw body.
    QVERIFY(inOrder(posts.first().body, {"username", "idea", "os", "myapp_version"}));
    const QJsonObject record = cloud->records("FeedBackObject").first();
    QCOMPARE(record.value("username").toString(), account);
    QCOMPARE(record.value("idea").toString(), text);
    QCOMPARE(record.value("os").toString(), QStringLiteral("windows"));
    QCOMPARE(record.value("myapp_version").toString(), QStringLiteral("1.0"));
}

// A feedback that could not be sent says so and keeps the dialog with its text.
void TestAccounts::feedbackFailureKeepsText() {
    const QString text = QStringLiteral("这条反馈第一次没有送到,第二次再发送。");
    // No clearFailures() follows, so this failure has to end by itself after the first attempt for
    // the second to succeed.
    cloud->failPathWithCode("POST", kFeedBack, 1, 1);
    FeedBackDialog* dialog = FeedBackDialog::show();
    dialog->content()->field()->setPlainText(text);
    QTest::mouseClick(dialog->content()->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog->content()->busy());
    QCOMPARE(overlay()->kind(), Overlay::Kind::Toast);
    QVERIFY(overlay()->text().startsWith(QStringLiteral("提交失败:")));
    // Something must follow the fixed beginning: the user is told the reason as well.
    QVERIFY(overlay()->text().size() > QStringLiteral("提交失败:").size());
    QCOMPARE(topPanel(), dialog);
    QCOMPARE(dialog->content()->field()->toPlainText(), text);
    // The failed attempt left no record behind, so the single one at the end comes from the second
    // press.
    QVERIFY(cloud->records("FeedBackObject").isEmpty());
    // The next try goes through.
    QTest::mouseClick(dialog->content()->submitButton(), Qt::LeftButton);
    QTRY_VERIFY(!topPanel());
    QCOMPARE(overlay()->text(), QStringLiteral("提交完毕"));
    QCOMPARE(cloud->records("FeedBackObject").size(), 1);
}

// No password, session token or application key appears in the log, on the screen's
// notices or in the preferences file.
void TestAccounts::secretsStayOut() {
    const QString account = QStringLiteral("secret.keeper@example.com");
    // A registration and a login, one of them refused, in this test's own log.
    QVERIFY(app->open(QStringLiteral("/registerActivity")));
    auto* reg = top<RegisterActivity>();
    enter(reg->accountField(), account);
    enter(reg->passwordField(), kNewPassword);
    enter(reg->confirmField(), kNewPassword);
    QTest::mouseClick(reg->registerButton(), Qt::LeftButton);
    QTRY_COMPARE(overlay()->text(), QStringLiteral("注册成功!马上跳转..."));
    // Closes the register page at once instead of waiting for it to close by itself.
    app->pop();
    LoginActivity* page = openLogin();
    typeLogin(page, account, kPassword);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    // The account was registered with the other password, so this login is refused. Refusals are a
    // likely place for a typed password to slip into a message.
    QTRY_VERIFY(!page->errorText().isEmpty());
    QVERIFY(!overlay()->text().contains(kPassword));
    QVERIFY(!page->errorText().contains(kPassword));
    typeLogin(page, account, kNewPassword);
    QTest::mouseClick(page->loginButton(), Qt::LeftButton);
    QTRY_COMPARE(app->topPage(), app->home());

    // Earlier doubles handed over their tokens when they were replaced; the one in use has not
    // been replaced yet.
    tokens << cloud->sessionTokens();
    // Without tokens the loop below would pass without having looked for any.
    QVERIFY(tokens.size() >= 2);
    QFile file(prefsStore().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is read as plain text, not through QSettings, so a secret would be found under any
    // key.
    const QString settings = QString::fromUtf8(file.readAll());
    QVERIFY(settings.contains(account));  // the file is the one written
    const QString logText = log->text();
    // Shows that the log did record a login; an empty capture would pass the search for secrets as
    // well.
    QVERIFY(logText.contains(QStringLiteral("登录账号loginUsername")));
    QStringList secrets = tokens;
    secrets << kPassword << kNewPassword << LeanCloudDouble::kAppKey;
    // The messages name the place and not the secret, so a failing test does not print it into the
    // test output.
    for (const QString& secret : secrets) {
        QVERIFY2(!logText.contains(secret), qPrintable(QStringLiteral("log holds a secret")));
        QVERIFY2(!settings.contains(secret), "the preferences hold a secret");
    }
}

// The test class is defined in a source file and uses Q_OBJECT, so the code moc generates for it
// has to be included after the definition.
VIDRAKE_TEST_GUI_MAIN(TestAccounts)
#include "tst_accounts.moc"
