#pragma once

#include <string>

#include "platform/folder_paths.h"

namespace varnlode {

// Paths as players and mods write them: both "\\" and "/" separate; the system's separator is
// written.

bool IsPathSeparator(char c);
// Whether the path starts at a root: a separator or a drive ("C:").
bool IsAbsolutePath(const std::string& path);
// The path with empty, "." and ".." components resolved (".." stops at the root), separated by
// the system's separator.
std::string CanonicalizePath(const std::string& path);
// The machine and share a path leads to, in upper case ("\\HOST\SHARE"), for a path that starts
// with two separators ("\\host\share", "//host/share", "\\?\UNC\host\share"; a device such as
// "\\.\pipe\x" counts as one too); empty for a local path, also one written "\\?\C:\".
std::string NetworkShareOf(const std::string& path);
// Whether a file name matches a mask of "*" and "?" (without regard to letter case); "*.*" also
// matches names without a dot.
bool MatchesMask(const std::string& name, const std::string& mask);
// The path with its extension (after the last "." of the last component) replaced; "ext"
// includes the dot.
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// The extension of a path's last component, with its dot, in lower case; empty without one.
std::string LowerExtension(const std::string& path);
// The last component of a path, and what comes before its separator.
std::string FileNameOf(const std::string& path);
std::string FolderOf(const std::string& path);

// Environment references expanded (any length), a relative path joined to the base folder,
// "." and ".." resolved. Empty stays empty.
std::string ResolvePath(const std::string& path, const std::string& base);
// ResolvePath for a path a mod gives in the source file (a mod's description): empty, with a log
// line, when it leads to a network share or a device other than the one the base folder lies on.
std::string ResolveModPath(const std::string& path, const std::string& base,
                           const std::string& source);

// Whether a file the catalogue reads (the mods database, a mod's description, a command file) is
// there to be read; a pipe or a device in its place is logged and counts as missing.
bool IsReadableFile(const std::string& path);

using platform::JoinPath;
using platform::LiesInside;
using platform::LiesInsideReal;
using platform::LiesInsideRealFolder;
using platform::RealPathOf;

}  // namespace varnlode
