#pragma once

#include <QString>

// Opens the folder that holds a downloaded file in the system's file manager.
namespace browseFile {

// The folder of a path: its text up to and including the last separator of the
// platform's layout (backslash on Windows, slash elsewhere); empty without one.
QString folderOf(const QString& path);

// Logs the path and its folder and asks the path-opener plug-in to open the folder.
// Returns at once; failures (no plug-in, an error reply) are ignored.
void browseFile(const QString& path);

}  // namespace browseFile
