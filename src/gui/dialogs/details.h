#pragma once

#include <functional>

#include "core/store/Objects.h"

class QDialog;

// The details dialog of one stored material.
namespace details {

// Opens a white dialog, 80 % of the window wide and 70 % high, with the material's
// title, cover and video rows and their copy and open-or-download actions, and under
// the video row the state of the video address as the grid card shows it (addressExpiry
// ::stateText: "链接有效至 14:05", "链接已过期" in red, nothing when unknown), and under
// it the row "文件:" with the state of the video file ("已下载 12.3 MB", "文件已删除" in
// red, "未下载"; empty until fileState::Watcher has answered, never read on the
// interface thread). A click
// outside leaves it open; its close button (or Escape) closes it, and `completion`
// runs once it has closed. Returns the dialog, which deletes itself once closed.
QDialog* showDialog(const MaterialObject& material, std::function<void()> completion);

}  // namespace details
