// Least form of the login frame's password hand-over until the login screen
// builds it: the password is dropped. Replace this file with the real one.
#include "krz/ui/account/actfrlogin.h"

void ActFrLoginSendPassword(FrameId, const wchar*) {}
