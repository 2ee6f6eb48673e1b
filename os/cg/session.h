// The window server session as CGSessionCopyCurrentDictionary reports it: there is none when
// no one is logged in to the machine.
#pragma once

namespace os::cg {

bool has_current_session();

}  // namespace os::cg
