#pragma once

// The sync client's files in the profile folder (profileFolder). They are
// private to the user: folders the client creates get 0700, files 0600, and a
// file is always replaced whole. Failures throw std::system_error (not a
// HostError).

#include <filesystem>
#include <string>

// The path of a file directly in the profile folder.
std::filesystem::path profileFilePath(const std::string& name);

// Creates folder and every missing parent with permissions 0700; existing
// folders are accepted and left as they are.
void createPrivateFolders(const std::filesystem::path& folder);

// Writes contents to a new file in path's folder (mode 0600, named "." + the
// file's name + ".tmp-" + six letters or digits), flushes it to disk and
// renames it over path, so readers see the old file or the new one, never a
// part. The folder must exist and be private to the user
// (sidecar_platform::PrivateFolder), else nothing is written and it throws EACCES;
// the temporary file is made, written and renamed inside the folder that was
// checked. Temporary files of sync files that earlier writes left behind
// when they were killed are removed first.
void writePrivateFileAtomically(const std::filesystem::path& path, const std::string& contents);
