// The host's side of the drive map: the paths a user types are host paths;
// the library takes Windows paths. qdhost turns one into the other here and
// nowhere else, and makes file names it writes safe on both sides.
#pragma once

#include <string>

namespace qdhost {

// The absolute, normalised form of a host path typed by the user (relative
// to the working directory; "." and ".." resolved lexically, symbolic links
// left as they are so the catalogue keeps the path the user knows).
std::string AbsoluteHostPath(const std::string& typed);

// The Windows path of an existing host directory, for the library. False,
// with `error` set to one line for the user, when the path is no directory
// or no drive maps it.
bool DirectoryToWindowsPath(const std::string& hostDir, std::string& winPath, std::string& error);

// The Windows path of a file to be written in an existing host directory.
// False, with `error`, when the directory does not exist or no drive maps it.
bool OutputFileToWindowsPath(const std::string& hostFile, std::string& winPath, std::string& error);

// The Windows path of an existing host file, for the library. False, with
// `error`, when the path is no file (missing, or a directory) or no drive
// maps it.
bool FileToWindowsPath(const std::string& hostFile, std::string& winPath, std::string& error);

// The same for a file as the library finds it: each component is matched as
// written, else ignoring letter case (so "A.JPG" names a.jpg). False, with
// `error`, when no drive maps the path or the library would find no regular
// file there (missing, a directory, a device).
bool LibraryFileToWindowsPath(const std::string& hostFile, std::string& winPath, std::string& error);

// The host path of a Windows path the library gave back; the Windows path
// itself when no drive maps it (so it is still shown to the user).
std::string HostPathOf(const std::string& winPath);

// A file name derived from a catalogued name that is safe to create in an
// output directory: characters that Windows paths treat as separators or
// forbid (\ / : * ? " < > | and controls) become '_', a name that would be
// "." or ".." or empty becomes "_", trailing dots and blanks (which Windows
// drops) become '_', a device name (CON, LPT1, ...) gets a leading '_'. A
// catalogued name can never climb out of the output
// directory this way.
std::string SafeFileName(const std::string& name);

// The longest file name the output file systems take (NAME_MAX).
inline constexpr size_t kMaxFileNameBytes = 255;
// The least room ThumbnailFileName needs to shorten a name.
inline constexpr size_t kMinShortenedNameBytes = 32;

// The name a file's thumbnail is written under: SafeFileName(name) +
// `extension` (".jpg"). When that is longer than nMaxBytes (at least
// kMinShortenedNameBytes) the name's stem is cut at a character boundary
// (a UTF-8 name stays UTF-8) and followed by '~', eight hex digits of a
// hash of the whole original name, the name's own extension when it has a
// short one, and `extension`: names that differ only past the cut still
// get different output names.
std::string ThumbnailFileName(const std::string& name, const std::string& extension, size_t nMaxBytes);

}  // namespace qdhost
