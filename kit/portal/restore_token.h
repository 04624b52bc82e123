#pragma once
// The restore token of the RemoteDesktop portal's last grant, kept for
// the next launch in $XDG_STATE_HOME/pelorin/remote-desktop.token: the
// only file the program writes. The folder is the user's own (0700), the
// file too (0600), written whole or not at all.

#include <string>

namespace kit::portal {

// The token kept, or "" for none (or anything that is not one).
std::string ReadRestoreToken();
// The kept token is replaced by `token`.
void KeepRestoreToken(const std::string &token);
// No token is kept any more.
void ForgetRestoreToken();

} // namespace kit::portal
