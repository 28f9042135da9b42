#pragma once

#include <QString>

#include "core/app/UiPort.h"
#include "core/cloud/leancloud.h"

namespace cloudMask {

// Shows the loading mask of a wait for the cloud. Esc or the mask's "取消" ends the
// calls behind it (leancloud::cancelWaiting); they end through their failure paths
// with leancloud::kCancelled.
inline void show(const QString& text) {
    UiPort::current()->showMask(text, [] { leancloud::cancelWaiting(); });
}

}  // namespace cloudMask
