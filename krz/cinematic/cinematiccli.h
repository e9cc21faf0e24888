// The cinematic client (module slot 12). So far only the call the mission
// client makes, with an empty body in cli/cicliapi.cpp that the cinematic
// client's issue fills.
#pragma once

// Ends the cinematic after a lost connection.
void CinematicCliReset();
