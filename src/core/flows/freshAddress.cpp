/*
 * Decides whether a stored video address can still be used as it is and, when it cannot, gets new
 * ones from the material's share address. withFresh asks isDue and either hands the material
 * straight on or gives it to extractAgain, which requests, stores and announces the new addresses
 * before the caller continues. A finished request leads to go or failed, with its mask taken down
 * first.
 */
#include "core/flows/freshAddress.h"

#include <QDebug>

#include <memory>
#include <utility>

#include "core/app/BasicClass.h"
#include "core/app/Global.h"
#include "core/app/UiPort.h"
#include "core/app/logFailure.h"
#include "core/parse/addressExpiry.h"
#include "core/parse/videoRequest.h"
#include "core/store/addressHeaders.h"
#include "core/store/dataEvents.h"
#include "core/store/materials.h"

namespace freshAddress {

// Without a database the header check is skipped, so the expiry alone decides.
bool isDue(const MaterialObject& material) {
    if (material.homeUrl.isEmpty()) return false;
    if (addressExpiry::needsRefresh(material.url, global::currentTimeMs())) return true;
    // Headers the resolver named (a cookie) that only lived in memory of an earlier run.
    return global::db && !addressHeaders::lookup(*global::db, material.url);
}

parse::Headers headersFor(const QString& address) {
    if (!global::db || address.isEmpty()) return {};
    return addressHeaders::lookup(*global::db, address).value_or(parse::Headers{});
}

Cancel extractAgain(const MaterialObject& material, Go go, Failed failed, Wait wait) {
    // With the mask, Esc or its "取消" ends the request; nothing is stored then.
    auto cancel = std::make_shared<Cancel>();
    const bool masked = wait == Wait::Mask;
    if (masked) {
        // The holder is still empty while the mask goes up, hence the test; the request's cancel
        // function is put in afterwards and reached through the shared pointer.
        UiPort::current()->showMask(QStringLiteral("请求中..."), [cancel] {
            if (*cancel) (*cancel)();
        });
    }
    const auto endWait = [masked] {
        if (masked) UiPort::current()->dismissNotice();
    };
    qInfo().noquote() << QStringLiteral("重新提取:") + material.key;
    *cancel = videoRequest::request_homeurl(
        material.homeUrl,
        [endWait, failed](const QString& message) {
            endWait();
            if (failed) failed(message);
        },
        [endWait, go, failed, material](const BasicClass& fresh, int) {
            endWait();
            // Tested again here because the database may have closed while the request ran.
            if (!global::db) {
                if (failed) failed(QStringLiteral("数据库错误:数据库尚未就绪"));
                return;
            }
            QString error;
            if (!materials::updateAddresses(*global::db, material.key, fresh.image, fresh.url,
                                            &error)) {
                global::logFailure(error);
                if (failed) failed(QStringLiteral("数据库错误:") + error);
                return;
            }
            DataEvents::instance().announceAddressesChanged(material.key);
            // The stored row, as every later step reads it; a material deleted meanwhile
            // goes on as it was, with the new addresses.
            MaterialObject stored = material;
            // These two assignments count only when no row is found; a found row replaces the
            // whole copy, with whatever else changed meanwhile.
            stored.imageUrl = fresh.image;
            stored.url = fresh.url;
            if (auto row = materials::materialByKey(*global::db, material.key))
                stored = std::move(*row);
            if (go) go(stored);
        });
    return [cancel] {
        if (*cancel) (*cancel)();
    };
}

Cancel withFresh(const MaterialObject& material, Go go, Failed failed, Wait wait) {
    if (!isDue(material)) {
        // Here go runs before the caller holds the returned Cancel.
        if (go) go(material);
        return [] {};
    }
    qInfo().noquote() << QStringLiteral("视频地址需要更新,先重新提取:") + material.key;
    return extractAgain(material, std::move(go), std::move(failed), wait);
}

}  // namespace freshAddress
