#pragma once

#include <QString>

#include <functional>

#include "core/parse/resolution.h"
#include "core/store/Objects.h"

// Materials whose video address still works when it is used. Before a preview, a
// download or "复制" of a video address, a material whose address has expired or
// expires within ten minutes (addressExpiry), or whose host headers are no longer at
// hand (addressHeaders), is extracted again from its share address first, exactly as
// "重新提取" does (the new addresses are stored), and the caller goes on with it.
namespace freshAddress {

using Go = std::function<void(const MaterialObject& fresh)>;
using Failed = std::function<void(const QString& message)>;
// Stops a new extraction that is still running: `failed` then gets the text of the
// cancellation ("网络请求错误:请求已取消"). Does nothing once it ended.
using Cancel = std::function<void()>;

// How a new extraction shows itself while it runs.
enum class Wait {
    // The mask "请求中..."; "取消" or Esc on it stops the extraction.
    Mask,
    // Nothing of its own: a download run shows it in its progress dialog, whose stop
    // button stops it.
    Quiet,
};

// Whether `material`'s video address is to be extracted again before it is used now
// (the clock is global::currentTimeMs()). A material without a share address never is:
// there is nothing to extract it from.
bool isDue(const MaterialObject& material);

// The headers to send for `address`: those the resolver named for it, or none.
parse::Headers headersFor(const QString& address);

// Calls `go` with `material` as it should be used now (at once, before returning, when
// nothing is due), or `failed` with the reason the new extraction failed.
Cancel withFresh(const MaterialObject& material, Go go, Failed failed, Wait wait = Wait::Mask);

// "重新提取": extracts `material` again from its share address, stores the new video and
// cover addresses, announces them (DataEvents::addressesChanged) and calls `go` with the stored
// material; or `failed` with the reason, nothing stored. Always ends later, never before it
// returns.
Cancel extractAgain(const MaterialObject& material, Go go, Failed failed, Wait wait = Wait::Mask);

}  // namespace freshAddress
