// Local resolution of a share link: the real yt-dlp on a page served from 127.0.0.1,
// through the resolver the app uses, against yt-dlp's bare start-up (`--version`).
//
//   bench_resolve [--runs N] [--small]
//
// Prints the median and maximum of each and the share of a resolution that start-up
// takes. Exits non-zero when a resolution fails or answers wrongly, not on time.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/app/ServiceSettings.h"
#include "core/parse/localResolver.h"
#include "support/VideoPageServer.h"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double maximum(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// One resolution, in milliseconds; negative when it did not end as expected (the video
// address, or a failure when `expectedVideo` is empty).
double resolveOnce(const QString& link, const QString& expectedVideo) {
    QElapsedTimer clock;
    clock.start();
    bool done = false, right = false;
    localResolver::resolve(
        link,
        [&](const QString& message) {
            if (!expectedVideo.isEmpty())
                std::fprintf(stderr, "failed: %s\n", message.toUtf8().constData());
            right = expectedVideo.isEmpty();
            done = true;
        },
        [&](const parse::Resolution& r) {
            right = r.video == expectedVideo;
            done = true;
        });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return right ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

// `yt-dlp --version` from start to end, in milliseconds; negative on failure.
double startupOnce(const QString& program) {
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(program, {QStringLiteral("--version")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 20;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--small")) runs = 3;
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = args[++i].toInt();
    }
    runs = std::clamp(runs, 1, 1000);

    ServiceSettings::current() = ServiceSettings{};  // local engine, yt-dlp from PATH
    const QString program = localResolver::executable();
    if (program.isEmpty()) {
        std::fprintf(stderr, "yt-dlp not found (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    VideoPageServer pages;
    pages.setMedia("clip.mp4", QByteArrayLiteral("not decoded by the resolver"), "video/mp4");
    pages.setMedia("cover.jpg", QByteArrayLiteral("cover"), "image/jpeg");
    pages.setPage("share",
                  pages.videoPage(QStringLiteral("基准视频"), QStringLiteral("/media/cover.jpg"),
                                  QStringLiteral("/media/clip.mp4")));
    const QString link = pages.url(QStringLiteral("/page/share"));
    const QString video = pages.url(QStringLiteral("/media/clip.mp4"));

    // A missing page: start-up, the choice of extractor and one request, no extraction.
    const QString missing = pages.url(QStringLiteral("/page/missing"));

    std::vector<double> resolve, startup, refused;
    for (int i = 0; i < runs; ++i) {
        const double ms = resolveOnce(link, video);
        if (ms < 0) return 1;
        resolve.push_back(ms);
        const double fails = resolveOnce(missing, QString());
        if (fails < 0) return 1;
        refused.push_back(fails);
        const double up = startupOnce(program);
        if (up < 0) return 1;
        startup.push_back(up);
    }
    QProcess version;
    version.start(program, {QStringLiteral("--version")});
    version.waitForFinished(60000);
    std::printf("yt-dlp %s (%s), %d runs\n", version.readAllStandardOutput().trimmed().constData(),
                program.toUtf8().constData(), runs);
    std::printf("local resolution of a 127.0.0.1 page: median %.0f ms, max %.0f ms\n",
                median(resolve), maximum(resolve));
    std::printf("yt-dlp --version (start-up):          median %.0f ms, max %.0f ms\n",
                median(startup), maximum(startup));
    std::printf("a missing page (start-up, one request): median %.0f ms, max %.0f ms\n",
                median(refused), maximum(refused));
    std::printf("start-up share of the median resolution: %.0f %%\n",
                100.0 * median(startup) / median(resolve));
    return 0;
}
