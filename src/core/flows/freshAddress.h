#pragma once

#include <QString>

#include <functional>

#include "core/store/Objects.h"

// Materials whose video address still works when it is used. Before a preview, a
// download or "复制" of a video address, a material whose address has expired or
// expires within ten minutes (addressExpiry), or whose host headers are no longer at
// hand (addressHeaders), is extracted again from its share address first, exactly as
// "重新提取" does (the new addresses are stored), and the caller goes on with it.
namespace freshAddress {

using Go = std::function<void(const MaterialObject& fresh)>;
using Failed = std::function<void(const QString& message)>;

// Calls `go` with `material` as it should be used now (at once when nothing is due),
// or `failed` with the reason the new extraction failed.
void withFresh(const MaterialObject& material, Go go, Failed failed);

}  // namespace freshAddress
