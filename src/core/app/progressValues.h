#pragma once

#include <QString>

// The values the progress dialog shows, shared by the download engine (which writes
// them) and the dialog (which polls them). -1 asks the dialog to close.
namespace progress {
inline double listener_progress = 0;
inline QString listener_progressInfos;
}  // namespace progress
