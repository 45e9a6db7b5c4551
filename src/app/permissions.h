// What the pages may ask of the shell's built-in facilities.
#pragma once

#include "platform/webshell/facilities/acl.h"

namespace murven {

// The shell's default command sets of every facility, plus minimizing, closing and moving
// the window: each command granted once, to window `main`, for pages the shell serves
// itself. Nothing is granted to any other window.
webshell::PermissionList permission_list();

} // namespace murven
