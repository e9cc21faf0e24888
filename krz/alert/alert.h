// The alert boxes: modal drawn dialogs the graphics device's creation and loss
// paths and the UI use to tell the player something before giving up, with a
// link to a web page about it. Texts are UTF-8.
#pragma once

// Shows the message with OK and a link to the URL id's address; returns when
// OK is pressed or the window is gone (also when no display can show it).
void AlertShow(const char* message, unsigned urlId);
// Shows the message and its detail with Yes, No and the link; true only when
// Yes was pressed.
bool AlertAskYesNo(const char* message, const char* detail, unsigned urlId);

// Commands of the alert boxes' controls.
enum : unsigned {
  ALERT_CMD_LINK = 1,
  ALERT_CMD_YES = 2,  // also OK
  ALERT_CMD_NO = 3,
};
