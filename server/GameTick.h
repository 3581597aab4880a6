#pragma once

class PacketHandler;

// One game tick after its time step was measured: received events, collisions,
// world update, sending, removal, traffic rates, operator commands, in this
// fixed order. `packetHandler` may be null (no network, as in tests).
void gameTick(double dt, PacketHandler* packetHandler);
