// Private to the platform layer: the workers' stop ends the socket thread.
#pragma once

void SocketThreadStop();
