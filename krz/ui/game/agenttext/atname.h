// The name over an agent: its distance fade.
#pragma once

// The name's opacity at a squared camera distance: 1 within 1000 units,
// falling to 0.55 at 3000 units and beyond.
float AtNameDistanceOpacity(float distanceSquared);
