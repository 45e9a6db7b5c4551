// Paths as the Windows file calls take them, for the *_windows.cpp files of this folder.
#pragma once

#include <string>

namespace platform::os::detail {

// `path` in a form that the file calls accept whatever its length. Without the "\\?\" form
// they refuse a path of MAX_PATH (260) characters or more, and CreateDirectoryW one of
// MAX_PATH - 12, which leaves room for a short name inside the folder. A path whose full
// form is shorter than that is given back as it is. A longer one becomes "\\?\" and its full
// path (or "\\?\UNC\" and the share's path), as GetFullPathNameW makes it: resolved against
// the current folder, "/" turned into "\", "." and ".." parts and repeated separators taken
// out, trailing dots and blanks of the last name dropped. That is the system's own reading
// of a path without the prefix, which the prefix turns off: the path names the same file.
// A path already in a "\\?\" or "\\.\" form, or one the system cannot make full, is left.
std::wstring long_path(const std::wstring& path);

} // namespace platform::os::detail
