// The image preview dialog against a file server on 127.0.0.1, and the opening of web
// addresses with its clipboard fallback, under the offscreen platform.
#include <QtTest>

#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>

#include <memory>

#include "core/app/Environment.h"
#include "gui/kit/ModalLayer.h"
#include "gui/kit/Overlay.h"
#include "gui/kit/openUri.h"
#include "gui/media/preview.h"
#include "support/FileServer.h"
#include "support/GuiTest.h"

namespace {

// Compared word for word with the toast in openUrl_unopenableAddressIsCopied, so a change of
// wording in the application has to be made here too.
const QString kPasteToast = QStringLiteral("已复制网址,请到浏览器粘贴打开网址链接");

// A picture in two colours with a little noise, so that it does not compress to
// almost nothing: `top` over the upper half, `bottom` over the lower.
QImage twoTone(int width, int height, QColor top, QColor bottom) {
    QImage image(width, height, QImage::Format_RGB32);
    // The seed is fixed, so each run draws the same noise and the encoded files keep their sizes
    // from run to run.
    QRandomGenerator noise(7);
    for (int y = 0; y < height; ++y) {
        // Integer division: of 400 rows, 0 to 199 take the top colour; with an odd height the
        // middle row goes to the bottom.
        const QColor base = y < height / 2 ? top : bottom;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The upper bound is exclusive, so n runs from -12 to 12. One n shifts all three
            // channels of a pixel, and the clamp keeps pure colours in range: a red of 255 + 12
            // stays 255. Colour checks on the result need a tolerance wider than this.
            const int n = noise.bounded(-12, 13);
            line[x] = qRgb(std::clamp(base.red() + n, 0, 255), std::clamp(base.green() + n, 0, 255),
                           std::clamp(base.blue() + n, 0, 255));
        }
    }
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    return guitest::encoded(image, format, 90);
}

using guitest::near;

// Receives the addresses QDesktopServices hands to the handler of a scheme.
class SchemeHandler : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to stay a slot (or be invokable) under this name: setUrlHandler is given "handle" as a
    // string and finds it through the meta-object, so a rename would still compile.
    void handle(const QUrl& url) { opened << url; }
};

}  // namespace

class TestPreview : public QObject {
    Q_OBJECT

private:
    // Made once in initTestCase and shared by all tests; the dialogs are drawn and clicked inside
    // it, so each test has to leave it empty for the next.
    QWidget* root_ = nullptr;
    std::unique_ptr<FileServer> server_;

    static ImagePreviewView* viewOf(QDialog* dialog) {
        return dialog->findChild<ImagePreviewView*>(QStringLiteral("imageView"));
    }
    // The dialog as drawn inside the root window, in the view's coordinates.
    QImage drawnView(ImagePreviewView* view) { return guitest::drawnIn(root_, view); }
    // The click goes to the native window, not to the target itself, so Qt picks the receiver by
    // position as it would for a real mouse. Whatever covers the target at that point gets the
    // click. The target must be root_ or lie inside it, as mapTo requires.
    void clickAt(const QWidget* target, QPoint at) {
        QTest::mouseClick(root_->windowHandle(), Qt::LeftButton, {}, target->mapTo(root_, at));
    }

private slots:
    void initTestCase() {
        root_ = guitest::showBareRoot(QSize(1000, 700));
        QVERIFY(root_);
    }
    // Runs before every data row, so each row has its own server and a known clipboard text. Tests
    // that expect no copying look for this same text afterwards, and it differs from every address
    // used, so a copy can't go unnoticed.
    void init() {
        server_ = std::make_unique<FileServer>();
        QGuiApplication::clipboard()->setText(QStringLiteral("之前的剪贴板"));
    }
    void cleanup() {
        for (QWidget* panel : ModalLayer::instance()->panels())
            if (auto* dialog = qobject_cast<QDialog*>(panel)) dialog->reject();
        // Closing finishes in the event loop, which QTRY_VERIFY keeps running while it waits; a
        // plain check here could come too early.
        QTRY_VERIFY(ModalLayer::instance()->panels().isEmpty());
        // The dialogs go with their connections, so the server stops without waiting
        // for idle keep-alive connections to time out.
        QTRY_VERIFY(root_->findChildren<ImagePreviewView*>().isEmpty());
        server_.reset();
        // The launchers set by the tests capture local variables by reference. They must be gone
        // before another test opens an address, or the call would write to a dead stack frame.
        global::environment().launch = nullptr;
        // The overlay is shared between tests, and openUrl_launcherOpensTheAddress expects
        // Kind::None, so a toast left over from an earlier test would fail it.
        Overlay::instance()->dismiss();
        QVERIFY(guitest::waitOverlayGone());
    }
    void cleanupTestCase() { delete root_; }

    // ---- openUrl ----

    void openUrl_launcherOpensTheAddress() {
        QList<QUrl> launched;
        // Returning true reports the address as opened, which must leave both the clipboard and
        // the overlay alone.
        global::environment().launch = [&](const QUrl& url) {
            launched << url;
            return true;
        };
        const QString address = QStringLiteral("https://example.com/视频?id=1&t=2");
        openUri::openUrl(address);
        QCOMPARE(launched, QList<QUrl>{QUrl(address)});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的剪贴板"));
        QCOMPARE(Overlay::instance()->kind(), Overlay::Kind::None);
    }

    void openUrl_unopenableAddressIsCopied_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("asksLauncher");
        // Only this row reaches the launcher, which then refuses. The other two are turned down
        // before it is asked, yet all three end with the text copied and the same toast.
        QTest::newRow("refused") << QStringLiteral("https://example.com/a?b=1") << true;
        QTest::newRow("not an address") << QStringLiteral("复制 这段 文字") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void openUrl_unopenableAddressIsCopied() {
        QFETCH(QString, address);
        QFETCH(bool, asksLauncher);
        int asked = 0;
        // Counts the calls as well as refusing, so the test can tell an address the launcher
        // declined from one that was never offered to it.
        global::environment().launch = [&](const QUrl&) {
            ++asked;
            return false;
        };
        openUri::openUrl(address);
        QCOMPARE(asked, asksLauncher ? 1 : 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        // The copy's own toast gives way to the one that says what to do with it.
        QCOMPARE(Overlay::instance()->kind(), Overlay::Kind::Toast);
        QCOMPARE(Overlay::instance()->text(), kPasteToast);
    }

    void openUrl_defaultIsTheSystemLauncher() {
        SchemeHandler handler;
        QDesktopServices::setUrlHandler(QStringLiteral("vidrake-test"), &handler, "handle");
        // A refusing launcher is set first so that clearing it has something to undo. If null did
        // not bring back the default, the handler would receive nothing.
        global::environment().launch = [](const QUrl&) { return false; };
        global::environment().launch = nullptr;  // back to the system's
        openUri::openUrl(QStringLiteral("vidrake-test://material/42"));
        // Unregistered before the comparisons, because a failing QCOMPARE returns from the
        // function at once and would leave QDesktopServices with a handler that has gone out of
        // scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("vidrake-test"));
        QCOMPARE(handler.opened, QList<QUrl>{QUrl(QStringLiteral("vidrake-test://material/42"))});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("之前的剪贴板"));
    }

    // ---- show_image ----

    // With a stated length the ring shows the loaded fraction; the finished image is
    // scaled into the dialog keeping its aspect ratio.
    void image_ringWhileLengthIsStated() {
        const QImage picture = twoTone(1600, 400, QColor(220, 40, 40), QColor(40, 60, 220));
        const QByteArray png = encoded(picture, "PNG");
        server_->setBlob("photo.png", png);
        QPointer<QDialog> dialog = preview::show_image(server_->url("/held/photo.png"));
        QVERIFY(dialog);
        QCOMPARE(guitest::activeDialog(), dialog.data());
        ImagePreviewView* view = viewOf(dialog);
        QVERIFY(view);
        // The held route stops after half of the file until release() is called, so the loading
        // state stays still long enough to be examined. The half is rounded down: 5001 bytes would
        // give 2500.
        QTRY_COMPARE(view->receivedBytes(), qint64(png.size() / 2));
        QCOMPARE(view->expectedBytes(), qint64(png.size()));
        QVERIFY(view->showsProgress());
        QCOMPARE(view->state(), ImagePreviewView::State::Loading);
        QVERIFY(view->imageRect().isEmpty());

        // Half loaded: the ring is yellow from twelve to six o'clock (clockwise), and
        // its left half is still empty.
        const QImage drawn = drawnView(view);
        const QPoint c = view->rect().center();
        const QColor yellow = ImagePreviewView::ringColour();
        // The two points are at three and nine o'clock, 32 pixels from the centre, and must fall
        // on the ring's stroke; a change to its radius moves them off it. The second check uses
        // the wider tolerance of 80, so even a faint yellow on the left counts as filled.
        QVERIFY(near(drawn.pixel(c + QPoint(32, 0)), yellow, 40));
        QVERIFY(!near(drawn.pixel(c + QPoint(-32, 0)), yellow, 80));
        guitest::screenshot(root_, QStringLiteral("preview_image_loading"));

        server_->release();
        QTRY_COMPARE(view->state(), ImagePreviewView::State::Done);
        QVERIFY(!view->showsProgress());
        QCOMPARE(view->image().size(), picture.size());
        // The picture is 4:1, so at full width its height is a quarter of the view's: 600 wide
        // gives 150 high, with one pixel allowed for rounding.
        const QRect r = view->imageRect();
        QCOMPARE(r.width(), view->width());
        QVERIFY(std::abs(r.height() - view->width() / 4) <= 1);
        const QImage shown = drawnView(view);
        // Sampled a quarter of the height above and below the middle, well away from the edge
        // between the halves, where scaling mixes the two colours.
        QVERIFY(near(shown.pixel(r.center() - QPoint(0, r.height() / 4)), QColor(220, 40, 40), 40));
        QVERIFY(near(shown.pixel(r.center() + QPoint(0, r.height() / 4)), QColor(40, 60, 220), 40));
        guitest::screenshot(root_, QStringLiteral("preview_image_shown"));
    }

    // Without a length the image is drawn as far as it has arrived, with no ring.
    void image_drawnAsItArrivesWithoutLength() {
        const QImage picture = twoTone(600, 800, QColor(40, 200, 60), QColor(200, 40, 200));
        const QByteArray jpeg = encoded(picture, "JPEG");
        // Checks the test's own input: half of the file has to carry enough picture data for a
        // partial image, and the noise from twoTone is what keeps the JPEG this large.
        QVERIFY(jpeg.size() > 64 * 1024);
        server_->setBlob("photo.jpg", jpeg);
        QPointer<QDialog> dialog = preview::show_image(server_->url("/heldchunked/photo.jpg"));
        ImagePreviewView* view = viewOf(dialog);
        QTRY_VERIFY(!view->image().isNull());
        QCOMPARE(view->state(), ImagePreviewView::State::Loading);
        QCOMPARE(view->expectedBytes(), qint64(-1));
        QVERIFY(!view->showsProgress());
        QVERIFY(view->receivedBytes() <= jpeg.size() / 2);
        // The full 600 × 800 is known as soon as the JPEG header is read, so the size says nothing
        // about how many rows have been decoded. The pixels at rows 20 and 780 show that instead.
        QCOMPARE(view->image().size(), picture.size());
        QVERIFY(near(view->image().pixel(300, 20), QColor(40, 200, 60), 40));
        // What has not arrived yet is not the lower colour.
        QVERIFY(!near(view->image().pixel(300, 780), QColor(200, 40, 200), 40));
        const QRect r = view->imageRect();
        QVERIFY(!r.isEmpty());
        QVERIFY(near(drawnView(view).pixel(r.center().x(), r.top() + 5), QColor(40, 200, 60), 40));
        guitest::screenshot(root_, QStringLiteral("preview_image_partial"));

        server_->release();
        QTRY_COMPARE(view->state(), ImagePreviewView::State::Done);
        // The same pixel that was not the lower colour before the release must have it now, which
        // shows that the rest of the data reached the image.
        QVERIFY(near(view->image().pixel(300, 780), QColor(200, 40, 200), 40));
    }

    void image_errorImageOnFailure_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("404") << QStringLiteral("/status/404");
        QTest::newRow("500") << QStringLiteral("/status/500");
        QTest::newRow("not an image") << QStringLiteral("/blob/junk");
        QTest::newRow("not an image, no length") << QStringLiteral("/blobchunked/junk");
        QTest::newRow("cut short") << QStringLiteral("/close/300000");
        QTest::newRow("truncated png") << QStringLiteral("/blob/half.png");
        QTest::newRow("empty address") << QString();
    }
    void image_errorImageOnFailure() {
        QFETCH(QString, path);
        server_->setBlob("junk",
                         QByteArray("this is not an image, only some text\n").repeated(500));
        const QByteArray png = encoded(twoTone(300, 300, Qt::red, Qt::blue), "PNG");
        // The start of the file is a valid PNG and only the end is missing, so a decoder that
        // accepts partial data would show a picture where a failure is expected.
        server_->setBlob("half.png", png.left(png.size() / 2));
        QPointer<QDialog> dialog =
            preview::show_image(path.isEmpty() ? QString() : server_->url(path));
        ImagePreviewView* view = viewOf(dialog);
        QTRY_COMPARE(view->state(), ImagePreviewView::State::Failed);
        QVERIFY(view->image().isNull());
        QCOMPARE(view->receivedBytes(), qint64(0));  // nothing is kept

        // The error asset at 100 × 100 in the middle, over the dialog's colour.
        const QRect r = view->imageRect();
        QCOMPARE(r.size(), QSize(100, 100));
        QCOMPARE(r.center(), view->rect().center());
        // Cropped to the image rectangle, so that pixel (0, 0) here and in the expected picture
        // are the same spot.
        const QImage drawn = drawnView(view).copy(r);
        QImage expected(r.size(), QImage::Format_RGB32);
        expected.fill(QColor(33, 33, 33));
        {
            // The inner block destroys the painter, and so finishes the painting, before the
            // pixels are read below.
            QPainter p(&expected);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(expected.rect(), QPixmap(QStringLiteral(":/images/error.png")));
        }
        // Fewer than 100 of the 10,000 pixels may be off by more than 12, which leaves room for
        // small differences in scaling but not for another picture.
        int differing = 0;
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if (!near(drawn.pixel(x, y), expected.pixel(x, y), 12)) ++differing;
        QVERIFY2(differing < 100, qPrintable(QString::number(differing)));
        if (path == QLatin1String("/status/404"))
            guitest::screenshot(root_, QStringLiteral("preview_image_failed"));
    }

    // Only web addresses are fetched, and a server that stops sending fails the fetch
    // after the stall time-out: each of these would show an image or wait for ever.
    void image_onlyWebAddressesAndNoStall_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("server stops sending") << QStringLiteral("/stall/400000");
        QTest::newRow("file address") << QStringLiteral("FILE");
        QTest::newRow("data address") << QStringLiteral("DATA");
    }
    void image_onlyWebAddressesAndNoStall() {
        QFETCH(QString, address);
        const QByteArray png = encoded(twoTone(64, 64, Qt::red, Qt::blue), "PNG");
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("photo.png")));
        // A complete, valid PNG is used for the file and data rows, so a failure there can't be
        // put down to the content.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
        file.close();
        // FILE and DATA are placeholders: the real addresses depend on the temporary directory and
        // the encoded bytes, which exist only once the test body runs.
        if (address == QLatin1String("FILE"))
            address = QUrl::fromLocalFile(file.fileName()).toString();
        else if (address == QLatin1String("DATA"))
            address =
                QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        else
            address = server_->url(address);
        // Made directly instead of through show_image, so that the time-out can be cut to 300 ms
        // before load() starts. That is far below the five seconds QTRY_COMPARE waits by default.
        auto* view = new ImagePreviewView(root_);
        view->setStallTimeoutMs(300);
        view->load(address);
        QTRY_COMPARE(view->state(), ImagePreviewView::State::Failed);
        QVERIFY(view->image().isNull());
        // The view is a child of root_, and cleanup waits until no ImagePreviewView is left there.
        delete view;
    }

    // A valid image followed by padding decodes; once the reply is longer than the
    // cap it fails instead of being read on.
    void image_bytesReadAreCapped_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("shown");
        // The limit is inclusive: a reply of exactly cap bytes is shown and one of cap + 1 fails,
        // whether or not its length was stated.
        const qint64 cap = preview::kMaxImageBytes;
        QTest::newRow("under the cap") << QStringLiteral("/blob/") << qint64(1 << 20) << true;
        QTest::newRow("under the cap, no length")
            << QStringLiteral("/blobchunked/") << qint64(1 << 20) << true;
        QTest::newRow("at the cap") << QStringLiteral("/blob/") << cap << true;
        QTest::newRow("over the cap") << QStringLiteral("/blob/") << cap + 1 << false;
        QTest::newRow("over the cap, no length")
            << QStringLiteral("/blobchunked/") << cap + 1 << false;
    }
    void image_bytesReadAreCapped() {
        QFETCH(QString, route);
        QFETCH(qint64, length);
        QFETCH(bool, shown);
        QByteArray bytes = encoded(twoTone(64, 64, Qt::red, Qt::blue), "PNG");
        // Fills up with zero bytes to exactly `length`, so `length` must not be smaller than the
        // PNG itself; the smallest used, 1 << 20, is 1,048,576.
        bytes.append(QByteArray(length - bytes.size(), '\0'));
        server_->setBlob("padded.png", bytes);
        QPointer<QDialog> dialog = preview::show_image(server_->url(route + "padded.png"));
        ImagePreviewView* view = viewOf(dialog);
        // Waits for any end of loading, not for the expected one, so that a wrong outcome is
        // reported by the next comparison straight away and not as a time-out.
        QTRY_VERIFY(view->state() != ImagePreviewView::State::Loading);
        QCOMPARE(view->state(),
                 shown ? ImagePreviewView::State::Done : ImagePreviewView::State::Failed);
        QCOMPARE(view->image().size(), shown ? QSize(64, 64) : QSize(0, 0));
    }

    // Every way of closing the dialog ends its fetch at once; nothing arrives later.
    void image_closingStopsTheFetch_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("×") << QStringLiteral("close");
        QTest::newRow("tap on the image") << QStringLiteral("tap");
        QTest::newRow("click outside") << QStringLiteral("outside");
        QTest::newRow("Escape") << QStringLiteral("escape");
    }
    void image_closingStopsTheFetch() {
        QFETCH(QString, how);
        const QByteArray png = encoded(twoTone(800, 600, Qt::red, Qt::blue), "PNG");
        server_->setBlob("photo.png", png);
        QPointer<QDialog> dialog = preview::show_image(server_->url("/held/photo.png"));
        QPointer<ImagePreviewView> view = viewOf(dialog);
        // Some bytes have to arrive first, so that each way of closing interrupts a transfer that
        // is really under way; the held route keeps it from finishing.
        QTRY_VERIFY(view->receivedBytes() > 0);
        QPointer<QNetworkReply> reply = dialog->findChild<QNetworkReply*>();
        QVERIFY(reply);
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        // The reply is destroyed soon after the closing, so its error is noted when it is
        // signalled. Starting from NoError, the check below fails if the fetch was dropped without
        // being cancelled.
        connect(reply, &QNetworkReply::errorOccurred, this,
                [&error](QNetworkReply::NetworkError e) { error = e; });

        if (how == QLatin1String("close")) {
            auto* close = dialog->findChild<QAbstractButton*>(QStringLiteral("closeButton"));
            QCOMPARE(close->text(), QStringLiteral("×"));
            QCOMPARE(close->font().pixelSize(), 30);
            clickAt(close, close->rect().center());
        } else if (how == QLatin1String("tap")) {
            clickAt(view, view->rect().center());
        } else if (how == QLatin1String("outside")) {
            // Inside the panel but off the image: nothing happens.
            clickAt(dialog, QPoint(4, dialog->height() / 2));
            QVERIFY(dialog && dialog->isVisible());
            clickAt(root_, QPoint(5, 5));
        } else {
            // Sent to the widget that has the focus, as a real key press would be, so the row also
            // relies on the focus being inside the dialog.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        // A null QPointer means the dialog was deleted, not just hidden. The view is its child and
        // goes with it, so that check needs no waiting.
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(view.isNull());
        QTRY_VERIFY(reply.isNull());
        QCOMPARE(error, QNetworkReply::OperationCanceledError);
        QVERIFY(ModalLayer::instance()->panels().isEmpty());
        server_->release();
    }
};

VIDRAKE_TEST_GUI_MAIN(TestPreview)
#include "tst_preview.moc"
