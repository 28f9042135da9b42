// Times the pattern checks on long texts: the e-mail check on a text without "@" and
// the address search on a large pasted share text. The backtracking regular
// expression engine runs on the same inputs for comparison.
//
//   bench_text [--small] [--runs N]
//
// --small makes every input 100 times smaller. The exit status is non-zero when a
// result is wrong; times are reported, never judged.

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "core/parse/StringUtil.h"
#include "core/parse/regexUtil.h"

namespace {

const QString kAddress = QStringLiteral("https://v.douyin.com/RH7Gvmr/");

struct Figures {
    double medianMs = 0;
    double maxMs = 0;
};

// Runs `work` `runs` times; `work` returns whether its result was right.
std::optional<Figures> measure(int runs, const std::function<bool()>& work) {
    std::vector<double> ms;
    ms.reserve(std::size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const bool right = work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!right) return std::nullopt;
    }
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    return Figures{median, ms.back()};
}

bool report(const char* label, const std::optional<Figures>& f, const char* goal) {
    if (!f) {
        std::printf("%s: WRONG RESULT\n", label);
        return false;
    }
    std::printf("%s: median %.3f ms, max %.3f ms (%s)\n", label, f->medianMs, f->maxMs, goal);
    return true;
}

QString repeatedTo(const QString& piece, qsizetype size) {
    QString out;
    out.reserve(size + piece.size());
    while (out.size() < size) out += piece;
    out.truncate(size);
    return out;
}

int usage() {
    std::fprintf(stderr, "usage: bench_text [--small] [--runs N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool small = false;
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) {
            small = true;
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 100000) return usage();
            runs = int(n);
        } else {
            return usage();
        }
    }
    const qsizetype scale = small ? 100 : 1;
    bool ok = true;

    // (a) The e-mail check on a long text without "@".
    const QString noAt = repeatedTo(QStringLiteral("a.b-c"), 100000 / scale);
    {
        const QByteArray label =
            QStringLiteral("isMatch %1 chars without @").arg(noAt.size()).toLatin1();
        ok &= report(label.constData(), measure(runs, [&] { return !regexUtil::isMatch(noAt); }),
                     "goal <= 5 ms");
    }
    {
        // The backtracking engine is run on a shorter piece of the same text only.
        static const QRegularExpression mail(QStringLiteral(
            R"(^([a-z0-9A-Z]+[-|\.]?)+[a-z0-9A-Z]@([a-z0-9A-Z]+(-[a-z0-9A-Z]+)?\.)+[a-zA-Z]{2,}\z)"));
        const QString piece = noAt.first(std::min<qsizetype>(noAt.size(), 2000 / scale));
        const QByteArray label = QStringLiteral("QRegularExpression e-mail %1 chars without @")
                                     .arg(piece.size())
                                     .toLatin1();
        ok &=
            report(label.constData(), measure(runs, [&] { return !mail.match(piece).hasMatch(); }),
                   "comparison only");
    }

    // (b) The address search on a large share text full of near misses, with the
    // real address near its end.
    const QString tail = QStringLiteral(" 【标题】 ") + kAddress + QStringLiteral(" 复制此链接");
    const QString share =
        repeatedTo(QStringLiteral("复制打开抖音，看看 http:/ https://. http://a, http://.?!;: "
                                  "httphttp:// 作品标题 hhttps:/"),
                   1000000 / scale - tail.size()) +
        tail;
    {
        const QByteArray label =
            QStringLiteral("getFirstUrl %1 chars share text").arg(share.size()).toLatin1();
        ok &= report(label.constData(),
                     measure(runs, [&] { return StringUtil::getFirstUrl(share) == kAddress; }),
                     "goal <= 20 ms");
    }
    {
        static const QRegularExpression url(
            QStringLiteral(R"(https?://[-A-Za-z0-9+&@#/%?=~_|!:,.;]+[-A-Za-z0-9+&@#/%=~_|])"));
        const auto find = [&] { return url.match(share).captured(0) == kAddress; };
        // One trial run first: the comparison is left out when the engine is slow.
        QElapsedTimer trial;
        trial.start();
        const bool right = find();
        const QByteArray label = QStringLiteral("QRegularExpression address %1 chars share text")
                                     .arg(share.size())
                                     .toLatin1();
        if (!right) {
            ok &= report(label.constData(), std::nullopt, "");
        } else if (trial.elapsed() > 1000) {
            std::printf("%s: skipped, one run took %lld ms\n", label.constData(),
                        static_cast<long long>(trial.elapsed()));
        } else {
            ok &= report(label.constData(), measure(runs, find), "comparison only");
        }
    }
    return ok ? 0 : 1;
}
