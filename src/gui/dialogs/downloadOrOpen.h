#pragma once

#include <QString>

#include <functional>

#include "core/app/BasicClass.h"
#include "core/store/Objects.h"

// The action of a video or cover row: open the folder of the file when it has been
// downloaded, otherwise download it into the save folder (asking for one when none
// is set). `downloaded` runs with the new file's path after a successful download;
// a failure is shown as a toast. Other rows do nothing.
void downloadOrOpen(const BasicClass& row, const MaterialObject& material,
                    std::function<void(const QString& path)> downloaded);
