#pragma once

// The sync client's files in the profile folder (profileScope used as a path;
// a relative one is resolved against the working directory). They are private
// to the user: folders the client creates get 0700, files 0600, and a file is
// always replaced whole. Failures throw std::system_error (not a HostError).

#include <filesystem>
#include <string>

// The path of a file directly in the profile folder.
std::filesystem::path profileFilePath(const std::string& name);

// Creates folder and every missing parent with permissions 0700; existing
// folders are accepted and left as they are.
void createPrivateFolders(const std::filesystem::path& folder);

// Writes contents to a new file in path's folder (mode 0600), flushes it to
// disk and renames it over path, so readers see the old file or the new one,
// never a part. The folder must exist and be private to the user
// (sidecar_platform::isPrivateFolder), else nothing is written and it throws EACCES.
// Temporary files that earlier writes of sync files left behind when they
// were killed are removed first.
void writePrivateFileAtomically(const std::filesystem::path& path, const std::string& contents);
