#pragma once

#include <QString>

// The values the progress dialog shows, shared by the download engine (which writes
// them) and the dialog (which polls them). -1 asks the dialog to close. Names onto
// the application context (AppContext::progress, progressInfos).
namespace progress {
extern double& listener_progress;
extern QString& listener_progressInfos;
}  // namespace progress
